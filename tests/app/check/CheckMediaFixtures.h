#pragma once
// The media the checker's tests run, made on disk by the tests' own tape,
// disc and zip writers, and a way to run `ombrix check` on them.
//
//   TempDir dir;
//   checktest::BasicTape(dir / "basic.uef");
//   checktest::Run run = checktest::Check("--seconds 60 " + dir.path);
//   run.status; run.lines; run.err;   // JSON Lines, the standard error
#include <sys/wait.h>
#include <zip.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fixtures/AdfsImage.h"
#include "fixtures/ProgramRun.h"
#include "support/TempDir.h"
#include "tape/TestTape.h"

namespace checktest {

using testtape::Bytes;

inline testtape::File BasicFile(const std::string& name = "BASIC")
{
    return {name, 0x0E00, 0x8023, testtape::BasicProgram(12)};
}

// The tape tests' machine code: run at 0x2000 it fills part of the screen
// memory and spins there, in RAM. Three blocks.
inline testtape::File MachineCodeFile(const std::string& name = "PROGRAM")
{
    std::string bin = TempDir::Read(std::string(OMBRIX_FIXTURE_DIR) + "/tape_program.bin");
    return {name, 0x2000, 0x2000, Bytes(bin.begin(), bin.end())};
}

inline void WriteTape(const std::string& path, const testtape::Chunks& chunks)
{
    testtape::WriteBytes(path, testtape::UefImage(chunks));
}

inline void BasicTape(const std::string& path) { WriteTape(path, testtape::TapeChunks({BasicFile()})); }
inline void MachineCodeTape(const std::string& path) { WriteTape(path, testtape::TapeChunks({MachineCodeFile()})); }

// The machine code with one data byte of its second block changed after
// its CRC was made: the OS finds the block's data CRC wrong.
inline void BadCrcTape(const std::string& path)
{
    testtape::Chunks chunks = testtape::TapeChunks({MachineCodeFile()});
    int blocks = 0;
    for (testtape::Chunk& c : chunks)
        if (c.id == 0x0100 && ++blocks == 2)
            c.data[40] ^= 0x55;
    WriteTape(path, chunks);
}

// The machine code's first block alone: the tape ends where the second
// block would begin.
inline void CutShortTape(const std::string& path)
{
    testtape::Chunks chunks = testtape::TapeChunks({MachineCodeFile()});
    testtape::Chunks cut;
    int blocks = 0;
    for (const testtape::Chunk& c : chunks) {
        if (c.id == 0x0100 && ++blocks == 2)
            break;
        cut.push_back(c);
    }
    WriteTape(path, cut);
}

// An ADFS disc whose !BOOT is *EXEC'd at SHIFT+BREAK: it prints a line.
inline void BootDisc(const std::string& path)
{
    adfs::Disc disc(adfs::Disc::MEDIUM);
    disc.Add({"!BOOT", 0, 0, adfs::Text("PRINT \"BOOTED\"\r")});
    disc.boot = adfs::Disc::BOOT_EXEC;
    disc.Write(path);
}

// An ADFS disc whose !BOOT is *RUN at SHIFT+BREAK: machine code at 0x2000
// whose second instruction is a halt opcode (0x02).
inline void HaltingDisc(const std::string& path)
{
    adfs::Disc disc(adfs::Disc::MEDIUM);
    disc.Add({"!BOOT", 0x2000, 0x2000, {0xEA, 0x02, 0x4C, 0x00, 0x20}});
    disc.boot = adfs::Disc::BOOT_RUN;
    disc.Write(path);
}

// A zip file of the given members (name, bytes), deflated.
inline bool WriteZip(const std::string& path, const std::vector<std::pair<std::string, Bytes>>& members)
{
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    for (const auto& [name, bytes] : members) {
        zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
        if (!source || zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE) < 0) {
            zip_source_free(source);
            zip_discard(archive);
            return false;
        }
    }
    return zip_close(archive) == 0;
}

struct Run {
    int status = -1;
    std::vector<std::string> lines;  // standard output
    std::string err;
};

// `ombrix check ARGUMENTS` (a shell command line's words); `input` is its
// standard input.
inline Run Check(const std::string& arguments, const std::string& input = "")
{
    TempDir io;
    const std::string in = io.Write("in", input), err = io / "err";
    const std::string command = "timeout 600 " + ShellQuote(OMBRIX_BINARY) + " check " + arguments + " <" +
                                ShellQuote(in) + " 2>" + ShellQuote(err);
    Run run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    for (size_t at = 0; at < out.size();) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos)
            end = out.size();
        run.lines.push_back(out.substr(at, end - at));
        at = end + 1;
    }
    run.err = TempDir::Read(err);
    return run;
}

}  // namespace checktest
