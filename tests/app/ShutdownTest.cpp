// Ending the program from outside: the signals of a clean shutdown, and
// kill -9 at any moment, which may lose the run's changes but never a file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/TempDir.h"
#include "uef/UefChunk.h"
#include "uef/UefCursor.h"
#include "uef/UefFile.h"

namespace {

// The program, started with `arguments`; its standard output comes through
// a pipe, standard error is discarded.
struct Running {
    pid_t pid = -1;
    int output = -1;

    explicit Running(const std::vector<std::string>& arguments)
    {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            dup2(pipeEnds[1], 1);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            close(pipeEnds[0]);
            std::vector<char*> argv;
            std::string program = OMBRIX_BINARY;
            argv.push_back(program.data());
            std::vector<std::string> copy = arguments;
            for (std::string& a : copy)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(pipeEnds[1]);
        output = pipeEnds[0];
    }
    ~Running()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            Wait();
        }
        if (output >= 0)
            close(output);
    }

    // Reads standard output until `text` has appeared (false at its end).
    bool WaitFor(const std::string& text)
    {
        std::string seen;
        char buffer[256];
        while (seen.find(text) == std::string::npos) {
            ssize_t n = read(output, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            seen.append(buffer, size_t(n));
        }
        return true;
    }

    // The exit status; -1 - signal when a signal ended it.
    int Wait()
    {
        int status = 0;
        if (pid <= 0 || waitpid(pid, &status, 0) != pid)
            return -1000;
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1 - WTERMSIG(status);
    }
};

// A complete snapshot: the header, the registers and all of RAM.
bool CompleteSnapshot(const std::string& path)
{
    UefFile file;
    if (!file.Open(path.c_str(), 0x000A, "r"))
        return false;
    std::unique_ptr<UefCursor> cursor(file.NewCursor());
    bool ram = cursor->FindId(0x0410, 0) && cursor->Current()->Length() == 0x8002;
    cursor->Reset();
    bool registers = cursor->FindId(0x0400, 0) && cursor->Current()->Length() == 8;
    return ram && registers;
}

}  // namespace

// SIGTERM, SIGINT and a closed terminal's SIGHUP all end the program as its
// own quit does: the state is saved and so is the setting the run changed.
TEST(Shutdown, TerminatingSignalsShutDownCleanlyAndSave)
{
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        TempDir dir;
        std::string config = dir.Write("ombrix.cfg", "# mine\n");
        // The file named on the command line is opened after the signal
        // handlers are in place; its "open:" line says the program is ready.
        Running run({"--headless", "-fasttape", "--config", config, "--save-state", dir / "state.uef", dir / "none.uef"});
        ASSERT_TRUE(run.WaitFor("open: "));
        kill(run.pid, signal);
        EXPECT_EQ(run.Wait(), 0);
        EXPECT_TRUE(CompleteSnapshot(dir / "state.uef"));
        std::string saved = TempDir::Read(config);
        EXPECT_EQ(saved, "# mine\nFastTape = true\n");
    }
}

// kill -9 at random moments around the writes at exit: the settings and the
// state file are always either the old ones or the new ones, complete, and
// the temporaries a killed write leaves go with the next good write.
TEST(Shutdown, KillNineNeverLeavesAPartialFile)
{
    constexpr int KILLS = 30;
    TempDir dir;
    const std::string oldConfig = "# old\nVolume = 7\n";
    const std::string newConfig = "# old\nVolume = 7\nPlus1 = false\n";  // its start, once saved
    std::string config = dir / "ombrix.cfg";
    std::string state = dir / "state.uef";
    std::vector<std::string> arguments = {"--headless", "--frames", "30", "--config", config, "--save-state", state};

    // How long a whole run takes, to aim the kills at its end.
    dir.Write("ombrix.cfg", oldConfig);
    auto start = std::chrono::steady_clock::now();
    {
        Running run(arguments);
        ASSERT_EQ(run.Wait(), 0);
    }
    auto whole = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(CompleteSnapshot(state));

    unsigned seed = unsigned(std::random_device{}());
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> moment(0.3, 1.1);
    for (int i = 0; i < KILLS; i++) {
        dir.Write("ombrix.cfg", oldConfig);
        std::string stateBefore = TempDir::Read(state);
        {
            Running run(arguments);
            std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::microseconds>(whole * moment(random)));
            kill(run.pid, SIGKILL);
            run.Wait();
        }
        std::string now = TempDir::Read(config);
        EXPECT_TRUE(now == oldConfig || now.rfind(newConfig, 0) == 0) << "kill " << i << ": " << now;
        std::string stateNow = TempDir::Read(state);
        EXPECT_TRUE(stateNow == stateBefore || CompleteSnapshot(state)) << "kill " << i;
    }

    // A good run tidies whatever the killed ones left.
    Running run(arguments);
    EXPECT_EQ(run.Wait(), 0);
    EXPECT_EQ(dir.Listing(), "ombrix.cfg state.uef ");
}
