#pragma once
#include <string>
#include <vector>

#include "host/Host.h"
#include "host/linux/X11Desktop.h"

// The Host on Linux: '/' paths, the program's directory from /proc/self/exe,
// fatal messages on standard error (the in-window interface shows them in
// the window too), the configuration and ROM folders of the XDG base
// directories unless the program's folder holds them, and on X11 files
// dropped on the window and the clipboard (X11Desktop).
class LinuxHost : public Host {
public:
    LinuxHost();

    DirectoryEntry* ListDirectory(const char* path, bool hidden = false) override;
    int MaxPathLength() override;
    char PathSeparator() override { return '/'; }
    void FatalMessage(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    FileInfo* StatFile(FileInfo& info, const char* path) override;
    // Without a "ROMPath" key, %ROMPATH% is the user's ROM folder when it
    // holds os.rom, otherwise the roms folder beside the program, or the
    // installed one (PREFIX/share/ombrix/roms).
    void ReadPathSettings(ConfigFile& config) override;
    // CONFIG_PATH names ombrix.cfg beside the program when one exists there
    // (a portable install); otherwise the user's configuration file, created
    // empty with its folder if missing. Any other path is used as given.
    ConfigFile* OpenConfig(const char* path) override;
    // Announces the window as a drop target.
    void MachineReady(Machine* machine, ConfigFile* config) override;
    // Dropped files are kept for TakeDroppedFiles; the clipboard's requests
    // are answered.
    bool HandleEvent(const SDL_Event& event, Machine* machine) override;
    Drop TakeDroppedFiles() override;
    // The program owns the CLIPBOARD selection with the picture.
    bool CopyImageToClipboard(SDL_Surface* surface, std::string& why) override;
    // The CLIPBOARD selection's UTF-8 text, waited for at most two seconds.
    bool ReadClipboardText(std::string& text, bool& cut, std::string& error, size_t limit) override;

    // The XDG pictures folder (XDG_PICTURES_DIR, from the environment or
    // user-dirs.dirs) when it exists, else ~/Pictures (made if missing),
    // else the working folder.
    std::string PicturesFolder() override;
    // $XDG_DATA_HOME/ombrix/states (default ~/.local/share/ombrix/states).
    std::string StatesFolder() override;
    // Beside the program (a build or a portable copy), else in
    // PREFIX/share/doc/ombrix when the program is PREFIX/bin/ombrix.
    std::string DocumentPath(const char* name) override;

    // mkdir -p; true when the folder exists afterwards.
    static bool MakeFolders(const std::string& path);
    // The installed program's data folder, PREFIX/share/ombrix, when the
    // program is PREFIX/bin/ombrix and that folder exists; else empty.
    std::string InstalledDataFolder();

    // $XDG_CONFIG_HOME/ombrix/ombrix.cfg (default ~/.config/ombrix/ombrix.cfg).
    static std::string UserConfigPath();
    // $XDG_DATA_HOME/ombrix/roms (default ~/.local/share/ombrix/roms).
    static std::string UserRomFolder();

private:
    X11Desktop desktop;
    Drop dropped;
};
