/* script 336 */
