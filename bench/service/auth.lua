-- Every request signs in with the token the benchmark got at start.
wrk.headers["Authorization"] = "Bearer " .. os.getenv("CORVANE_BENCH_TOKEN")
