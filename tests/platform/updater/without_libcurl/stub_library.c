/* A libcurl.so.4 with none of libcurl's functions: the library the loader must refuse. */
int corvelind_not_libcurl(void) { return 0; }
