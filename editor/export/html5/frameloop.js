// frameloop
