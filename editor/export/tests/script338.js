/* script 338 */
