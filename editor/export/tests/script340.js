/* script 340 */
