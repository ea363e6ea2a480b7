// bitmaps
