/*
 * Runs the check command: parses the options, collects the media, checks each in a child process
 * and reports the results. RunCheckCommand reads and hashes every medium first and makes a Job for
 * each speed wanted; RunJobs forks a child per job, and RunChild sends one JSON line back through
 * a pipe. Finish joins that line to what the parent already knew, and Report sorts, summarises and
 * sets the exit status. A crash or hang in a child therefore costs one record, not the run. With
 * --merge no medium is checked: Merge reads finished records and goes straight to Report.
 */
#include "app/check/CheckCommand.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "app/check/CheckCollection.h"
#include "app/check/CheckMedia.h"
#include "app/check/CheckReport.h"
#include "app/check/CheckRun.h"
#include "config/ConfigFile.h"
#include "host/AtomicFile.h"
#include "host/Host.h"
#include "host/RegularFile.h"

namespace check {

namespace {

constexpr size_t MEDIUM_LIMIT = 64u << 20;  // bytes of one medium, inflated

const char* const USAGE =
    "Usage: ombrix check [options] PATH...\n"
    "       ombrix check --merge [--html DIR] FILE...\n"
    "Checks that each tape and disc loads: PATH is a file, a folder (searched\n"
    "recursively), a .zip file, or a manifest (.txt, .lst, .list; '-' for\n"
    "standard input) of one path per line. Prints JSON Lines, one per medium\n"
    "and speed; exits 0 when everything loaded, 1 otherwise.\n"
    "\n"
    "  --seconds N        emulated seconds before a medium counts as stuck (600)\n"
    "  --speed S          tapes at fast, normal or both speeds (both)\n"
    "  -j N               media checked at once (the number of processors)\n"
    "  --shard K/N        only every N-th medium from the K-th (K from 1)\n"
    "  --html DIR         also write DIR/index.html with the last screens\n"
    "  --rom-path DIR     read the ROM images from DIR\n"
    "  --merge FILE...    join the JSON Lines of shards ('-': standard input)\n"
    "  --verbose          let the checked machines' messages through\n";

struct Options {
    int seconds = 600;
    bool fast = true, normal = true;
    // 0 means not given; RunCheckCommand then takes the number of processors.
    int jobs = 0;
    int shardK = 1, shardN = 1;
    std::string html;
    std::string romPath;
    bool merge = false;
    bool verbose = false;
    // The media to check, or with --merge the files of records to join.
    std::vector<std::string> paths;
};

// Accepts a whole decimal number within low and high, and leaves `out` alone otherwise. An empty
// text fails because end stays at text, and "12x" because something is left after the digits.
bool Number(const char* text, int low, int high, int& out)
{
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno || end == text || *end || v < low || v > high)
        return false;
    out = int(v);
    return true;
}

// 0: run; 1: exit 0 (help); 2: malformed.
int Parse(int argc, char** argv, Options& o, std::string& message)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument as the option's value and moves i past it, so the loop does not
        // see it again as a path.
        auto value = [&](const char*& out) {
            if (i + 1 >= argc) {
                message = a + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        const char* v = nullptr;
        if (a == "--help" || a == "-h") {
            return 1;
        } else if (a == "--seconds") {
            // When the value is absent, `value` has already set the message and it is kept; when
            // the number is bad the message is still empty and gets the text here. The comma makes
            // the result 2 in both cases.
            if (!value(v) || !Number(v, 1, 86400, o.seconds))
                return message = message.empty() ? "--seconds takes a number of seconds from 1 to 86400" : message, 2;
        } else if (a == "--speed") {
            if (!value(v))
                return 2;
            const std::string s = v;
            if (s != "fast" && s != "normal" && s != "both")
                return message = "--speed takes fast, normal or both", 2;
            // "both" differs from either name, so it leaves both flags true.
            o.fast = s != "normal";
            o.normal = s != "fast";
        } else if (a == "-j" || a.rfind("-j", 0) == 0) {
            // "-j8" carries its number in the same argument, after the first two characters; a
            // bare "-j" takes the next argument.
            const char* n = a.size() > 2 ? argv[i] + 2 : nullptr;
            if (!n && !value(n))
                return 2;
            if (!Number(n, 1, 1024, o.jobs))
                return message = "-j takes a number from 1 to 1024", 2;
        } else if (a == "--shard") {
            if (!value(v))
                return 2;
            const std::string s = v;
            const size_t slash = s.find('/');
            // For "2/5" the slash is at 1, giving K = 2 and N = 5. Shard relies on K being at
            // least 1 and N not being 0.
            if (slash == std::string::npos || !Number(s.substr(0, slash).c_str(), 1, 1 << 20, o.shardK) ||
                !Number(s.substr(slash + 1).c_str(), 1, 1 << 20, o.shardN) || o.shardK > o.shardN)
                return message = "--shard takes K/N with 1 <= K <= N", 2;
        } else if (a == "--html") {
            if (!value(v))
                return 2;
            o.html = v;
        } else if (a == "--rom-path") {
            if (!value(v))
                return 2;
            o.romPath = v;
        } else if (a == "--merge") {
            // Only sets a flag: the files to join arrive as ordinary paths, before or after it.
            o.merge = true;
        } else if (a == "--verbose") {
            // A lone "-" is too short for the unknown-option test below, so it counts as a path,
            // standard input.
            o.verbose = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return message = "unknown option " + a, 2;
        } else {
            o.paths.push_back(a);
        }
    }
    if (o.paths.empty())
        return message = o.merge ? "--merge needs the files to join" : "no PATH to check", 2;
    return 0;
}

// Seconds on a clock that does not jump when the system's time is set, so differences between two
// calls are true durations.
double Now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// One medium at one speed.
struct Job {
    Medium medium;
    std::string file;  // on disk (a zip member extracted to the work folder)
    Record record;     // path, sha256, speed and first file known beforehand
    bool fastTape = false;
    bool done = false;
    // While it runs:
    pid_t pid = -1;
    // The parent's read end of the pipe to the child.
    int fd = -1;
    // What the child has sent so far; it may arrive in several pieces.
    std::string answer;
    double started = 0;
};

// The child: checks one medium and writes its record to `fd`, then ends
// without unwinding (so the machine never writes anything back).
[[noreturn]] void RunChild(const Job& job, const Options& o, int fd)
{
    // The machine's output must not mix with the JSON Lines on the parent's standard output. The
    // record goes through `fd`, which this leaves alone.
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        if (!o.verbose)
            dup2(null, STDERR_FILENO);
    }
    // A zip member is checked from a copy of its own, made here so that the
    // collection's members are never all on disk at once.
    std::string copyError;
    if (!job.medium.member.empty()) {
        std::vector<uint8_t> bytes;
        if (!ReadMedium(job.medium, bytes, MEDIUM_LIMIT, copyError) ||
            !WriteFileAtomically(job.file, bytes.data(), bytes.size(), &copyError))
            copyError = "cannot be copied out of its zip file: " + copyError;
    }
    // A medium that could not be copied still yields a record, with the verdict Error and the
    // reason, so the parent handles both cases alike.
    RunResult result;
    if (copyError.empty()) {
        result = RunMedium(job.file, job.fastTape, o.seconds, !o.html.empty());
        if (!job.medium.member.empty())
            unlink(job.file.c_str());
    } else {
        result.kind = "unknown";
        result.outcome = {Verdict::Error, copyError, 0};
    }
    Record r = job.record;
    r.kind = result.kind;
    r.verdict = result.outcome.verdict;
    r.message = result.outcome.message;
    // Frames become emulated seconds at 50 a second: frame 500 gives 10.0.
    r.settleSeconds = result.outcome.frame / 50.0;
    // The pictures are written by the child itself, one full size and one at a quarter of the
    // width and height; only the record travels through the pipe.
    if (!o.html.empty() && !result.rgb.empty()) {
        const std::vector<uint8_t> full = EncodeRgbPng(result.rgb, result.width, result.height);
        const std::vector<uint8_t> small =
            EncodeRgbPng(Shrunk(result.rgb, result.width, result.height, 4), result.width / 4, result.height / 4);
        WriteFileAtomically(o.html + "/" + PictureName(r, false), full.data(), full.size());
        WriteFileAtomically(o.html + "/" + PictureName(r, true), small.data(), small.size());
    }
    const std::string line = ToJson(r) + "\n";
    size_t written = 0;
    // A write to a pipe may take only part of the line, so the rest is sent until none is left.
    while (written < line.size()) {
        const ssize_t n = write(fd, line.data() + written, line.size() - written);
        if (n <= 0)
            break;
        written += size_t(n);
    }
    _exit(0);
}

// A progress line on standard error, drawn over itself with a carriage return. It stays silent
// when standard error is not a terminal, so logs do not fill with bars.
class Progress {
public:
    explicit Progress(size_t total) : total(total), shown(isatty(STDERR_FILENO)), start(Now()) {}
    void Show(size_t done)
    {
        if (!shown)
            return;
        const double elapsed = Now() - start;
        const double rate = elapsed > 0 ? double(done) / elapsed : 0;
        const int width = 30;
        const int filled = total ? int(double(width) * double(done) / double(total)) : width;
        std::string bar(size_t(filled), '#');
        bar.resize(size_t(width), '.');
        char left[32] = "--:--";
        // Until something is finished there is no rate to divide by and the time stays "--:--".
        // With 20 of 100 done in 10 s the rate is 2 a second, and the 80 left give "0:40".
        if (rate > 0) {
            const long seconds = long(double(total - done) / rate);
            std::snprintf(left, sizeof left, "%ld:%02ld", seconds / 60, seconds % 60);
        }
        std::fprintf(stderr, "\r[%s] %zu/%zu  %.1f/s  %s left ", bar.c_str(), done, total, rate, left);
        std::fflush(stderr);
    }
    void End()
    {
        if (shown)
            std::fprintf(stderr, "\r%*s\r", 70, "");
    }

private:
    size_t total;
    bool shown;
    double start;
};

// Settles a job, whether its child answered, died or was never started. `verdictIfNone` is the
// reason to give when there is no readable answer; if it is empty, the wait status supplies one.
// Callers without a child pass a reason, so their status of 0 is not looked at.
void Finish(Job& job, const std::string& verdictIfNone, int status)
{
    Record r;
    std::string error;
    if (!job.answer.empty() && job.answer.back() == '\n')
        job.answer.pop_back();
    // An answer that parses wins even if the child was then killed. Only the four fields the child
    // finds out are copied; path, hash, speed and first file stay as the parent set them.
    if (!job.answer.empty() && FromJson(job.answer, r, error)) {
        job.record.kind = r.kind;
        job.record.verdict = r.verdict;
        job.record.message = r.message;
        job.record.settleSeconds = r.settleSeconds;
    } else {
        job.record.verdict = Verdict::Failed;
        if (!verdictIfNone.empty())
            job.record.message = verdictIfNone;
        else if (WIFSIGNALED(status))
            job.record.message = std::string("the check died: ") + strsignal(WTERMSIG(status));
        else
            job.record.message = "the check ended without a verdict";
    }
    job.record.wallSeconds = Now() - job.started;
    job.done = true;
}

// Runs every job, `parallel` at a time, each in a child of its own; prints
// each record once those before it are printed too, so the output is in
// order while it comes.
void RunJobs(std::vector<Job>& jobs, const Options& o, int parallel)
{
    Progress progress(jobs.size());
    // With the default of 600 emulated seconds this gives 1260 s of wall time.
    const double wallLimit = 60.0 + 2.0 * o.seconds;  // the emulation runs faster than real time
    // Jobs before `next` have been taken up, those before `printed` are written out, and
    // `finished` also counts jobs that never had a child. The run ends when `finished` reaches the
    // number of jobs.
    size_t next = 0, printed = 0, finished = 0;
    // Points into `jobs`, which must not grow or move while this runs.
    std::vector<Job*> running;
    auto flush = [&] {
        // Stops at the first job still open: with jobs 0 and 2 done and 1 running, only 0 is
        // printed, and 2 waits for 1.
        while (printed < jobs.size() && jobs[printed].done)
            std::fprintf(stdout, "%s\n", ToJson(jobs[printed++].record).c_str());
        std::fflush(stdout);
    };
    while (finished < jobs.size()) {
        while (running.size() < size_t(parallel) && next < jobs.size()) {
            Job& job = jobs[next++];
            if (job.done) {  // known before running (unreadable)
                ++finished;
                continue;
            }
            int pipeFds[2];
            if (pipe(pipeFds) != 0) {
                job.started = Now();
                Finish(job, std::string("no pipe for the check: ") + std::strerror(errno), 0);
                ++finished;
                continue;
            }
            // The child inherits a copy of any unwritten output; flushing first leaves nothing in
            // the buffers that could come out twice.
            std::fflush(stdout);
            std::fflush(stderr);
            job.started = Now();
            const pid_t pid = fork();
            if (pid == 0) {
                close(pipeFds[0]);
                RunChild(job, o, pipeFds[1]);
            }
            // The parent must give up its write end, or the pipe would stay open after the child
            // ends and the read below would never see the end of the answer.
            close(pipeFds[1]);
            if (pid < 0) {
                close(pipeFds[0]);
                Finish(job, std::string("no process for the check: ") + std::strerror(errno), 0);
                ++finished;
                continue;
            }
            job.pid = pid;
            job.fd = pipeFds[0];
            running.push_back(&job);
        }
        flush();
        progress.Show(finished);
        // Nothing runs here only when no job is left to start, so every job is finished and the
        // loop condition ends the loop.
        if (running.empty())
            continue;
        // Built anew on each pass, in the order of `running`, so that index i means the same job
        // in both.
        std::vector<pollfd> fds;
        for (Job* job : running)
            fds.push_back({job->fd, POLLIN, 0});
        // Waits at most 250 ms, so the wall limit is tested and the progress line moves even while
        // no child writes.
        poll(fds.data(), nfds_t(fds.size()), 250);
        // The index moves on only past jobs that stay; when one is removed, the next slides into
        // its place.
        for (size_t i = 0; i < running.size();) {
            Job& job = *running[i];
            bool ended = false;
            std::string why;
            // A hang-up can come with bytes still in the pipe, so it is read like data; the job
            // ends only when read gives nothing more. An answer longer than the buffer takes
            // several passes.
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                char buffer[4096];
                const ssize_t n = read(job.fd, buffer, sizeof buffer);
                if (n > 0)
                    job.answer.append(buffer, size_t(n));
                else
                    ended = true;
            }
            if (!ended && Now() - job.started > wallLimit) {
                kill(job.pid, SIGKILL);
                why = "the check took longer than " + std::to_string(int(wallLimit)) + " s of wall time";
                ended = true;
            }
            if (!ended) {
                ++i;
                continue;
            }
            close(job.fd);
            int status = 0;
            // Collects the child's exit status so that no dead process is left behind, and tries
            // again if a signal interrupts the wait.
            while (waitpid(job.pid, &status, 0) < 0 && errno == EINTR) {
            }
            Finish(job, why, status);
            ++finished;
            // Both lists lose the same entry to stay in step. `job` lives in `jobs`, so it is not
            // affected.
            fds.erase(fds.begin() + long(i));
            running.erase(running.begin() + long(i));
        }
    }
    // Jobs that ended in the last pass have not been printed yet.
    flush();
    progress.Show(finished);
    progress.End();
}

// Sorts the records and gives the exit status: 0 when everything loaded, 1 otherwise or when the
// HTML cannot be written. `print` is false after RunJobs, which has already printed them. The
// summary goes to standard error to keep standard output pure JSON Lines.
int Report(std::vector<Record>& records, const Options& o, double started, bool print)
{
    SortRecords(records);
    if (print) {
        for (const Record& r : records)
            std::fprintf(stdout, "%s\n", ToJson(r).c_str());
        std::fflush(stdout);
    }
    int status = Loaded(records) ? 0 : 1;
    if (!o.html.empty()) {
        std::string error;
        if (!WriteHtml(o.html, records, error)) {
            std::fprintf(stderr, "ombrix check: cannot write the HTML report: %s\n", error.c_str());
            status = 1;
        }
    }
    std::fprintf(stderr, "ombrix check: %s in %.1f s\n", Summary(records).c_str(), Now() - started);
    return status;
}

// Joins the records of several runs. An unreadable file or a malformed line is reported and
// skipped; the rest still gets its report, but the exit status is then 1 whatever the verdicts.
int Merge(const Options& o, double started)
{
    std::vector<Record> records;
    bool bad = false;
    for (const std::string& path : o.paths) {
        std::ifstream file;
        if (path != "-") {
            file.open(path);
            if (!file) {
                std::fprintf(stderr, "ombrix check: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
                bad = true;
                continue;
            }
        }
        std::istream& in = path == "-" ? std::cin : file;
        std::string line;
        // Blank lines are passed over but still counted, so the number in a message matches the
        // file.
        for (int number = 1; std::getline(in, line); ++number) {
            if (line.empty())
                continue;
            Record r;
            std::string error;
            if (!FromJson(line, r, error)) {
                std::fprintf(stderr, "ombrix check: %s, line %d, is not a record: %s\n", path.c_str(), number,
                             error.c_str());
                bad = true;
                continue;
            }
            records.push_back(r);
        }
    }
    const int status = Report(records, o, started, true);
    return bad ? 1 : status;
}

// Makes the report folder and its "screens" folder in one go; folders that already exist are not
// an error, so a report can be written over an earlier one.
bool MakeFolder(const std::string& folder)
{
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(folder) / "screens", ec);
    if (ec) {
        std::fprintf(stderr, "ombrix check: cannot make the folder %s: %s\n", folder.c_str(), ec.message().c_str());
        return false;
    }
    return true;
}

}  // namespace

int RunCheckCommand(int argc, char** argv)
{
    const double started = Now();
    Options o;
    std::string message;
    switch (Parse(argc, argv, o, message)) {
    case 1: std::fputs(USAGE, stdout); return 0;
    case 2:
        std::fprintf(stderr, "ombrix check: %s\nTry 'ombrix check --help'.\n", message.c_str());
        return 2;
    default: break;
    }
    // Done before any check, since the children write pictures below this folder and a bad path
    // should fail at once rather than after a long run.
    if (!o.html.empty() && !MakeFolder(o.html))
        return 1;
    // Merging builds no machine, so it comes before the search for ROMs and works without them.
    if (o.merge)
        return Merge(o, started);
    // The ROM folder as the program finds it without a ROMPath setting (the
    // user's ROM folder when it holds an OS image, else the free ROMs beside
    // the program), or the one named. The checker reads no settings: every
    // machine it builds has the default hardware.
    Host& host = GetHost();
    ConfigFile noSettings(nullptr);
    host.ReadPathSettings(noSettings);
    // Must follow ReadPathSettings, so that the folder named on the command line has the last
    // word.
    if (!o.romPath.empty())
        host.SetPathVariable("%ROMPATH%", o.romPath.c_str());
    const std::string roms = host.RomPath() ? host.RomPath() : ".";
    // Opening both images once here gives a single clear message, instead of the same failure from
    // every child.
    for (const char* rom : {"os.rom", "basic.rom"}) {
        std::string error;
        const int fd = OpenRegularFile((roms + "/" + rom).c_str(), &error);
        if (fd < 0) {
            std::fprintf(stderr, "ombrix check: no %s in the ROM folder %s: %s\n", rom, roms.c_str(), error.c_str());
            return 1;
        }
        close(fd);
    }
    int parallel = o.jobs;
    if (parallel == 0) {
        const long cores = sysconf(_SC_NPROCESSORS_ONLN);
        parallel = cores > 0 ? int(cores) : 1;
    }

    // Sharding comes after the sort, so shards given the same collection agree on the order and do
    // not overlap.
    std::vector<Medium> media = Shard(Collect(o.paths), o.shardK, o.shardN);

    // Zip members are checked from copies in a folder of our own.
    const char* tmp = std::getenv("TMPDIR");
    std::string workTemplate = std::string(tmp && *tmp ? tmp : "/tmp") + "/ombrix-check-XXXXXX";
    // mkdtemp writes the name it chose over the X's, so it needs a writable buffer that ends in a
    // zero.
    std::vector<char> workName(workTemplate.begin(), workTemplate.end());
    workName.push_back(0);
    std::string workFolder;

    std::vector<Job> jobs;
    for (size_t i = 0; i < media.size(); ++i) {
        const Medium& m = media[i];
        Job base;
        base.medium = m;
        base.file = m.file;
        base.record.path = m.path;
        base.record.kind = "unknown";
        std::vector<uint8_t> bytes;
        // A problem noted by Collect skips the reading and becomes the record's message.
        std::string error = m.problem;
        if (error.empty() && !ReadMedium(m, bytes, MEDIUM_LIMIT, error) && error.empty())
            error = "cannot be read";
        if (error.empty() && !m.member.empty()) {
            // The folder is made at the first readable zip member, so a run without any leaves the
            // disk alone.
            if (workFolder.empty()) {
                if (!mkdtemp(workName.data())) {
                    std::fprintf(stderr, "ombrix check: no work folder for zip members: %s\n", std::strerror(errno));
                    return 1;
                }
                workFolder = workName.data();
            }
        }
        if (!error.empty()) {
            base.record.verdict = Verdict::Error;
            base.record.message = error;
            // RunJobs counts such a job as finished and prints it in its turn without starting a
            // child.
            base.done = true;
            jobs.push_back(base);
            continue;
        }
        base.record.sha256 = Sha256Hex(bytes);
        // For a zip member the name passed is the member's own, not that of the zip around it.
        const MediumInfo info = InspectMedium(m.member.empty() ? m.path : m.member, bytes);
        base.record.firstFile = info.firstFile;
        // Each run of a zip member has a copy of its own: the children
        // write and remove them at the same time.
        auto copyName = [&](Job& job) {
            // The number of jobs so far makes each name unique, so this must be called just before
            // the job is added. "a/one.uef" and "b/one.uef" as the first two jobs become
            // "0-one.uef" and "1-one.uef", both directly in the work folder.
            if (!m.member.empty())
                job.file = workFolder + "/" + std::to_string(jobs.size()) + "-" +
                           std::filesystem::path(m.member).filename().string();
        };
        // What is not a tape gets one job with no speed; a tape gets one for each speed asked for.
        if (!info.tape) {
            copyName(base);
            jobs.push_back(base);
            continue;
        }
        for (bool fast : {true, false}) {
            if ((fast && !o.fast) || (!fast && !o.normal))
                continue;
            Job job = base;
            job.fastTape = fast;
            job.record.speed = fast ? "fast" : "normal";
            copyName(job);
            jobs.push_back(job);
        }
    }

    // An empty collection counts as a failure, so a mistyped folder or an empty shard does not
    // pass for success.
    if (jobs.empty()) {
        std::fprintf(stderr, "ombrix check: no tapes or discs to check\n");
        return 1;
    }
    RunJobs(jobs, o, parallel);
    // Each child removes its own copy, but one that was killed or crashed may have left it here.
    if (!workFolder.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(workFolder, ec);
    }
    // Every job has its final record by now, including those that never ran.
    std::vector<Record> records;
    for (const Job& job : jobs)
        records.push_back(job.record);
    return Report(records, o, started, false);
}

}  // namespace check
