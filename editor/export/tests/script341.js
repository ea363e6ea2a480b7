/* script 341 */
