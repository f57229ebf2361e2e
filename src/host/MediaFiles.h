#pragma once
// The desktop's MediaFiles: media, ROM images and snapshots read from the
// file system as regular files only (through OpenRegularFile) and written
// through the one atomic writer (AtomicFile). ROM names are expanded with
// the Host's path variables (%ROMPATH%). A disc image's file stays open
// while it is in the drive, for its write-back: DiscFile.
//
// The Host installs one as the core's default (media::SetDefaultFiles) when
// it is made. Any thread; it keeps no state of its own.
#include "machine/Media.h"

class HostMediaFiles final : public media::MediaFiles {
public:
    bool Read(const std::string& path, size_t limit, media::FileBytes& file) override;
    bool Write(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) override;
    bool ReadRom(const std::string& name, size_t limit, media::FileBytes& file) override;
    std::string RomFolder() override;
    bool ReadDisc(const std::string& path, size_t limit, media::FileBytes& file,
                  std::unique_ptr<media::DiscStore>& store) override;
};

// "game.ombrix-20270102-130501.ssd" beside "game.ssd" ("game.ssd.gz" gives
// "game.ombrix-....ssd.gz"); "-2", "-3"... when that name is taken.
std::string ConflictCopyName(const std::string& path);

// The "open: NAME" line on standard output that says a file is being
// opened (before any message about it), its name on one line.
void SayOpening(const char* path);
