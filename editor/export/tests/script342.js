/* script 342 */
