// testloop
