# SDK version
ZVNNET_DIR = r2_1
ZVNNET_DIR=..
ZVNNET_DIR	=	latest-3 # tail
OTHER=x
