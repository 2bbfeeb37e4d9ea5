/*
 * Checks three device-name helpers: which JACK port names belong to a client of our own, how
 * repeated names get numbered suffixes within the name length limit, and how copying into a short
 * buffer cuts only at whole UTF-8 characters.
 */
#include "platform/midi_backend.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Only a client part that is the prefix itself, or the prefix plus a dash and digits, counts as
// ours; what follows the first colon does not matter.
TEST(DeviceNames, OwnPortsAreRecognised) {
    const struct {
        const char* name;
        bool own;
    } cases[] = {
        {"Cantorix:Cantorix Input", true}, {"Cantorix-01:Cantorix Output", true},
        {"Cantorix Synth:left", false},    {"Cantorixx:in", false},
        {"Cantorix-:in", false},           {"Cantorix-7x:in", false},
        {"system:midi_playback_1", false}, {"Cantorix:Cantorix Input 128:0", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsOwnPortName(c.name, "Cantorix"), c.own) << c.name;
}

TEST(DeviceNames, NamesBecomeUniqueKeysThatFit) {
    std::vector<std::string> names = {
        "Keys", "Keys", "Other", "Keys", std::string(200, 'a'), std::string(200, 'a')};
    MakeDeviceNamesUnique(names);
    EXPECT_EQ(names[0], "Keys");
    EXPECT_EQ(names[1], "Keys (2)");
    EXPECT_EQ(names[2], "Other");
    EXPECT_EQ(names[3], "Keys (3)");
    EXPECT_EQ(names[4], std::string(MAXPNAMELEN - 1, 'a'));
    // A long duplicate is cut four bytes shorter so that " (2)" still fits within the limit.
    EXPECT_EQ(names[5], std::string(MAXPNAMELEN - 1 - 4, 'a') + " (2)");
}

TEST(DeviceNames, CuttingKeepsUtf8CharactersWhole) {
    char buf[6];
    CopyDeviceName("abc\xC3\xA9\xC3\xA9", buf, sizeof buf); // "abcéé": 7 bytes
    // Six bytes hold five characters plus the terminator, and "abc" followed by one two-byte
    // character is exactly five bytes.
    EXPECT_STREQ(buf, "abc\xC3\xA9");
    CopyDeviceName("abcd\xE2\x82\xAC", buf, sizeof buf); // euro sign would be cut
    EXPECT_STREQ(buf, "abcd");
    CopyDeviceName("ab", buf, sizeof buf);
    EXPECT_STREQ(buf, "ab");
}

} // namespace
