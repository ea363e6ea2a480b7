/* script 339 */
