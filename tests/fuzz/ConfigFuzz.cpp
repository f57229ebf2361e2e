// libFuzzer target for the configuration file: the input is a file that is
// read, has every setting (and "Load", a recent file and a folder, named by
// bytes of the input: control characters, quotes, backslashes, " #") set,
// and is written back; read again it must give exactly the values written,
// the file must have gained only the lines of the keys it lacked (no value
// ever breaks its line), and every line that no key set owns must be in the
// new file unchanged, in its place.
#include <strings.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "config/ConfigFile.h"
#include "host/Host.h"
#include "machine/Settings.h"

namespace {

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t begin = 0;
    while (begin < text.size() || (begin == text.size() && begin > 0 && text[begin - 1] == '\n')) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return lines;
}

// What a lookup compares a key with: the key of a line with '=', else the
// whole line after its leading blanks (CR characters never count).
std::string LookupText(const std::string& raw)
{
    std::string line;
    for (char c : raw)
        if (c != '\r')
            line += c;
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos)
        return "";
    line = line.substr(start);
    if (line[0] == '#')
        return line;
    size_t keyEnd = line.find_first_of(" \t=");
    if (keyEnd == std::string::npos || line.find('=', keyEnd) == std::string::npos)
        return line;
    return line.substr(0, keyEnd);
}

const char* const KEYS[] = {"Plus1", "FirstByte", "FastTape", "Autoload", "Autoconfigure",
                            "Plus3", "Drive1WriteProtect", "Drive2WriteProtect", "AllowOverlay",
                            "DisplayMultiplexed", "StartFullScreen", "Volume", "SloggerMRB", "Load",
                            "RecentFile1", "LastFolder"};

// A file name from bytes of the input: anything but NUL, which no name holds.
std::string NameFrom(const uint8_t* data, size_t size, size_t from, size_t length)
{
    std::string name;
    for (size_t i = from; i < size && name.size() < length; i++)
        name += data[i] ? char(data[i]) : '\n';
    return name;
}

bool SameSettings(const Settings& a, const Settings& b)
{
    return a.Plus1 == b.Plus1 && a.FirstByte == b.FirstByte && a.FastTape == b.FastTape &&
           a.Autoload == b.Autoload && a.Autoconfigure == b.Autoconfigure && a.Plus3 == b.Plus3 &&
           a.Drive1WriteProtect == b.Drive1WriteProtect && a.Drive2WriteProtect == b.Drive2WriteProtect &&
           a.AllowOverlay == b.AllowOverlay && a.DisplayMultiplexed == b.DisplayMultiplexed &&
           a.StartFullScreen == b.StartFullScreen && a.Volume == b.Volume && a.SloggerMRB == b.SloggerMRB &&
           a.Aspect == b.Aspect && a.Scaling == b.Scaling;
}

std::string ReadAll(const std::string& path)
{
    std::string text;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    std::fclose(f);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = ScratchFolder("config") + "/ombrix.cfg";
    std::string before(reinterpret_cast<const char*>(data), size);
    if (!WriteInput(path, data, size))
        return 0;

    // Values to write, drawn from the input so that they vary.
    uint32_t seed = 2166136261u;
    for (size_t i = 0; i < size; i++)
        seed = (seed ^ data[i]) * 16777619u;
    Settings wanted;
    bool* flags[] = {&wanted.Plus1, &wanted.FirstByte, &wanted.FastTape, &wanted.Autoload,
                     &wanted.Autoconfigure, &wanted.Plus3, &wanted.Drive1WriteProtect,
                     &wanted.Drive2WriteProtect, &wanted.AllowOverlay, &wanted.DisplayMultiplexed,
                     &wanted.StartFullScreen};
    for (int i = 0; i < 11; i++)
        *flags[i] = (seed >> i) & 1;
    wanted.Volume = int32_t((seed >> 11) & 0xFF);
    wanted.SloggerMRB = int32_t((seed >> 19) & 3);

    // The recent file: the input's last bytes; the folder: its first ones.
    const std::string recent = "/media/" + NameFrom(data, size, size > 48 ? size - 48 : 0, 48) + ".uef";
    const std::string folder = NameFrom(data, size, 0, 32);
    {
        ConfigFile config(path.c_str());
        Check(config.HasStore());
        Settings read;
        read.Read(config);
        wanted.Write(config);
        config.SetString("Load", "games/elite.uef");
        config.SetString("RecentFile1", recent.c_str());
        config.SetString("LastFolder", folder.c_str());
    }

    std::string after = ReadAll(path);
    {
        ConfigFile config(path.c_str());
        Settings reread;
        reread.Read(config);
        Check(SameSettings(reread, wanted));
        OwnedString load(config.GetString("Load", nullptr));
        Check(load && std::string(load.get()) == "games/elite.uef");
        OwnedString recentRead(config.GetString("RecentFile1", nullptr));
        Check(recentRead && std::string(recentRead.get()) == recent);
        OwnedString folderRead(config.GetString("LastFolder", nullptr));
        Check(folderRead && std::string(folderRead.get()) == folder);
    }

    // The lines owned by a key: the first whose lookup text is that key.
    std::vector<std::string> old = Lines(before), now = Lines(after);
    std::vector<bool> owned(old.size(), false);
    size_t appended = 0;
    for (const char* key : KEYS) {
        bool found = false;
        for (size_t i = 0; i < old.size() && !found; i++)
            if (strcasecmp(LookupText(old[i]).c_str(), key) == 0)
                owned[i] = found = true;
        appended += !found;
    }
    Check(now.size() == old.size() + appended);
    // New keys go before the empty line of a final LF.
    size_t kept = !old.empty() && old.back().empty() ? old.size() - 1 : old.size();
    for (size_t i = 0; i < kept; i++)
        Check(owned[i] || now[i] == old[i]);
    if (kept < old.size())
        Check(now.back().empty());
    return 0;
}
