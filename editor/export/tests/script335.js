/* script 335 */
