// nomedia
