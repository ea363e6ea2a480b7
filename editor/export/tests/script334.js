/* script 334 */
