/*
 * Writes small zip files and checks how their members are listed, chosen as media and read under a
 * size limit, then how a path of the form zip!member is split. Failures come back as false with a
 * message in the error string.
 */
#include <gtest/gtest.h>

#include "host/ZipFiles.h"
#include "support/TempDir.h"
#include "support/ZipWriter.h"

TEST(ZipFiles, ListsMembersPicksMediaAndReadsWithinTheLimit)
{
    TempDir dir;
    const std::string zip = dir / "games.zip";
    const std::vector<uint8_t> tape(5000, 0x55), big(1 << 20, 0);
    ASSERT_TRUE(WriteZip(zip, {{"README.TXT", {'h', 'i'}},
                               {"tapes/Game.UEF", tape},
                               {"discs/menu.ssd.gz", {1, 2, 3}},
                               {"zeros.adl", big}}));
    std::vector<std::string> names;
    std::string error;
    ASSERT_TRUE(zipfiles::List(zip, names, error)) << error;
    EXPECT_EQ(names.size(), 4u);
    // Extensions match in either case and behind a .gz, and the zip's order is kept; only the
    // README is dropped.
    EXPECT_EQ(zipfiles::MediaNames(names),
              (std::vector<std::string>{"tapes/Game.UEF", "discs/menu.ssd.gz", "zeros.adl"}));

    std::vector<uint8_t> bytes;
    // The limit equals the member's size, so a member exactly at it is accepted.
    ASSERT_TRUE(zipfiles::ReadMember(zip, "tapes/Game.UEF", 5000, bytes, error)) << error;
    EXPECT_EQ(bytes, tape);
    // A member that inflates past the limit is refused, its bytes not kept.
    EXPECT_FALSE(zipfiles::ReadMember(zip, "zeros.adl", 65536, bytes, error));
    // The message counts whole megabytes, and 65536 bytes come to 0.
    EXPECT_EQ(error, "larger than 0 MB");
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(zipfiles::ReadMember(zip, "absent.uef", 65536, bytes, error));
    EXPECT_NE(error.find("cannot be read from the zip file"), std::string::npos) << error;

    const std::string notZip = dir.Write("not.zip", "plain text");
    EXPECT_FALSE(zipfiles::List(notZip, names, error));
    // A result of 0 means that the message starts with this text.
    EXPECT_EQ(error.rfind("not a readable zip file: ", 0), 0u) << error;
}

TEST(ZipFiles, MemberPathsSplitAfterTheZipsName)
{
    struct Case {
        const char* path;
        bool member;
        const char* zip;
        const char* name;
    };
    // The split comes at the "!" right after .zip, in either case, so the one in "wow!/" is passed
    // over and a later one stays in the member's name. An empty member name is refused.
    const Case cases[] = {
        {"a/games.zip!tapes/one.uef", true, "a/games.zip", "tapes/one.uef"},
        {"wow!/games.ZIP!x!y.uef", true, "wow!/games.ZIP", "x!y.uef"},
        {"games.zip", false, "", ""},
        {"games.zip!", false, "", ""},
        {"game!.uef", false, "", ""},
    };
    for (const Case& c : cases) {
        std::string zip, member;
        EXPECT_EQ(zipfiles::SplitMemberPath(c.path, zip, member), c.member) << c.path;
        if (c.member) {
            EXPECT_EQ(zip, c.zip);
            EXPECT_EQ(member, c.name);
        }
    }
}
