// The kit needs the application's name; in the benchmarks the benchmark
// program is the application.
char progname[] = "BENCH DOOR";
