/* script 337 */
