// `ombrix check` throughput: 100 copies of a test tape (a twelve-line BASIC
// program, each copy under its own name) checked at both speeds with as many
// children at once as the machine has processors, on Acorn's ROMs. Prints
// media and runs checked per wall second and what a 3,000-title collection
// would take at that rate.
//
//   bench_check_collection [COPIES]
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/check/CheckCommand.h"
#include "tape/TestTape.h"

namespace {

std::string RealRoms()
{
    const char* named = std::getenv("OMBRIX_REAL_ROMS");
    std::string folder = named && *named ? named : std::string(OMBRIX_SOURCE_DIR) + "/../shared/roms/acorn";
    return std::filesystem::is_regular_file(folder + "/os.rom") ? folder : "";
}

}  // namespace

int main(int argc, char** argv)
{
    const int copies = argc > 1 ? std::atoi(argv[1]) : 100;
    const std::string roms = RealRoms();
    if (roms.empty() || copies < 1) {
        std::printf("bench_check_collection: Acorn's ROM images are not here (../shared/roms/acorn or "
                    "OMBRIX_REAL_ROMS): nothing measured\n");
        return 0;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "ombrix-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return 1;
    const std::string folder = pattern;
    const testtape::Bytes tape = testtape::UefImage(
        testtape::TapeChunks({{"BASIC", 0x0E00, 0x8023, testtape::BasicProgram(12)}}));
    for (int i = 0; i < copies; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/tape%03d.uef", i);
        testtape::WriteBytes(folder + name, tape);
    }
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    const std::string jobs = std::to_string(cores > 0 ? cores : 1);
    std::vector<std::string> words = {"check", "-j", jobs, "--speed", "both", "--rom-path", roms, folder};
    std::vector<char*> args;
    for (std::string& w : words)
        args.push_back(w.data());

    // The report itself goes nowhere; the summary line stays on standard error.
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    const auto start = std::chrono::steady_clock::now();
    const int status = check::RunCheckCommand(int(args.size()), args.data());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(null);
    close(saved);
    std::filesystem::remove_all(folder);

    const double media = copies / seconds;
    std::printf("ombrix check, %d copies of a BASIC tape at both speeds, -j %s: %.2f s wall, "
                "%.1f media/s (%.1f runs/s), exit status %d\n",
                copies, jobs.c_str(), seconds, media, 2 * media, status);
    std::printf("at that rate 3,000 titles would take %.0f s (%.1f min)\n", 3000 / media, 3000 / media / 60);
    return 0;
}
