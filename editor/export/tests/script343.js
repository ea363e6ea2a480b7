/* script 343 */
