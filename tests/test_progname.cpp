// The kit needs the application's name; in the kit's tests the test program
// is the application.
char progname[] = "TEST DOOR";
