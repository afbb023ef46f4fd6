// The program's headless self-test as a user runs it (`ostinel --acceptance-smoke --output-dir
// out`), the whole process from start to exit: its wall time, and the CPU time of all its
// threads. OSTINEL_BENCH_PROGRAM names another build of the program to measure in the same run
// (an older one, for a before and after).

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

extern char** environ;

namespace {

std::string program() {
    const char* other = std::getenv("OSTINEL_BENCH_PROGRAM");
    return other != nullptr && *other != '\0' ? other : OSTINEL_PROGRAM;
}

void BM_AcceptanceSelfTest(benchmark::State& state) {
    const std::string path = program();
    const std::filesystem::path out =
        std::filesystem::temp_directory_path() / ("ostinel-bench-" + std::to_string(getpid()));
    const std::string out_text = out.string();
    double cpu_seconds = 0.0;
    for (auto _ : state) {
        std::filesystem::remove_all(out);
        char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("--acceptance-smoke"),
                        const_cast<char*>("--output-dir"), const_cast<char*>(out_text.c_str()),
                        nullptr};
        const auto start = std::chrono::steady_clock::now();
        pid_t child = 0;
        if (posix_spawn(&child, path.c_str(), nullptr, nullptr, argv, environ) != 0) {
            state.SkipWithError("the program could not be started");
            break;
        }
        int status = 0;
        rusage usage{};
        if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            state.SkipWithError("the self-test failed");
            break;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        const auto seconds = [](const timeval& t) {
            return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
        };
        cpu_seconds += seconds(usage.ru_utime) + seconds(usage.ru_stime);
    }
    std::filesystem::remove_all(out);
    state.counters["cpu_s"] = benchmark::Counter(cpu_seconds, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_AcceptanceSelfTest)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

BENCHMARK_MAIN();
