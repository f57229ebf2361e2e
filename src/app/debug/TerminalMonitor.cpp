/*
 * Start launches a thread whose Run loads the history, then loops: read a line, pass it to the
 * handler, print the output. On quit or end of input it saves the history and sets the ended flag,
 * by which Join decides whether to wait for the thread. Tab completion reaches the completer
 * through file-level variables, so one monitor at a time can use it.
 */
#include "app/debug/TerminalMonitor.h"

#include <editline/readline.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/AtomicFile.h"
#include "host/RegularFile.h"

namespace {

// libedit's completion calls back with no context: the one monitor reading
// the terminal keeps its completer here.
TerminalMonitor::Completer* activeCompleter = nullptr;
std::vector<std::string> completions;

// Called repeatedly for one completion: state 0 restarts the walk and a null ends it. The library
// frees each string it is given, hence the strdup.
char* NextCompletion(const char*, int state)
{
    static size_t next;
    if (state == 0)
        next = 0;
    return next < completions.size() ? strdup(completions[next++].c_str()) : nullptr;
}

char** Complete(const char* begun, int, int)
{
    rl_attempted_completion_over = 1;  // no file names
    completions.clear();
    if (activeCompleter)
        completions = (*activeCompleter)(rl_line_buffer ? rl_line_buffer : "", begun);
    return rl_completion_matches(begun, NextCompletion);
}

// The history file: one line per command, oldest first; at most the last
// HISTORY_LINES are kept.
constexpr int HISTORY_LINES = 1000;

void ReadHistory(const std::string& path)
{
    const int fd = OpenRegularFile(path.c_str());
    if (fd < 0)
        return;  // none yet
    // From here the stream owns the descriptor and fclose closes both; it is closed by hand just
    // when fdopen fails.
    FILE* file = fdopen(fd, "r");
    if (!file) {
        ::close(fd);
        return;
    }
    char line[4096];
    while (std::fgets(line, sizeof line, file)) {
        line[std::strcspn(line, "\r\n")] = 0;
        if (line[0])
            add_history(line);
    }
    std::fclose(file);
}

bool WriteHistory(const std::string& path)
{
    std::string text;
    // With 1200 entries first is 200, so 200 to 1199 are written. history_get counts from
    // history_base, not from 0.
    const int first = history_length > HISTORY_LINES ? history_length - HISTORY_LINES : 0;
    for (int i = first; i < history_length; ++i)
        if (HIST_ENTRY* entry = history_get(history_base + i); entry && entry->line)
            text += std::string(entry->line) + "\n";
    std::string error;
    if (!WriteFileAtomically(path, text.data(), text.size(), &error)) {
        std::fprintf(stderr, "ombrix: the monitor's history was not saved: %s\n", error.c_str());
        return false;
    }
    return true;
}

}  // namespace

TerminalMonitor::~TerminalMonitor() { Join(); }

void TerminalMonitor::Start(Handler run, Completer complete, const std::string& history)
{
    handler = std::move(run);
    completer = std::move(complete);
    historyFile = history;
    ended = false;
    thread = std::thread([this] { Run(); });
}

void TerminalMonitor::Join()
{
    if (!thread.joinable())
        return;
    if (ended)
        thread.join();
    else
        thread.detach();  // blocked reading the terminal; ends with the program
}

void TerminalMonitor::Run()
{
    activeCompleter = &completer;
    rl_attempted_completion_function = Complete;
    using_history();
    if (!historyFile.empty())
        ReadHistory(historyFile);
    bool quit = false;
    while (!quit) {
        char* line = readline("(ombrix) ");
        if (!line)
            break;  // end of input
        // The library allocates the line, so it is copied and freed before the handler runs. An
        // empty line stays out of the history but still reaches the handler.
        const std::string text = line;
        std::free(line);
        if (!text.empty())
            add_history(text.c_str());
        // A quit takes effect at the loop's next test, so the last command's output is still
        // printed.
        const std::string output = handler(text, quit);
        std::fputs(output.c_str(), stdout);
        std::fflush(stdout);
    }
    if (!historyFile.empty())
        WriteHistory(historyFile);
    activeCompleter = nullptr;
    // Set last: once Ended() is true the history has been written and the global no longer points
    // at this object's completer.
    ended = true;
}
