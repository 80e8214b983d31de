// Every command of the line family, byte for byte as the box receives it, with its poll limit,
// and the refusals before anything is sent.
#include <cstring>
#include <functional>
#include <string>

#include "LineFixture.h"

namespace velk::test {
namespace {

using Op = std::function<int(CHusb_IO&)>;

// Builds the expected dial packet: the command and its parameters at the front, the character
// codes from index 22 on. The second parameter is the number of codes, written out by hand at each
// call and not taken from codes, so the two must be kept in step.
Packet dialPacket(std::initializer_list<std::uint8_t> params,
                  const std::vector<std::uint8_t>& codes) {
    Packet p = packetOf(params);
    // The copy has no bounds check, so the codes must fit into the packet behind index 22. The
    // longest list used here, 41 codes, takes indexes 22 to 62.
    std::copy(codes.begin(), codes.end(), p.begin() + 22);
    return p;
}

std::vector<std::uint8_t> repeatedCodes(std::uint8_t code, std::size_t count) {
    // The parentheses ask for count copies of code; braces would be read as a list of two
    // elements.
    return std::vector<std::uint8_t>(count, code);
}

// Adds nothing to LineTest and only gives these tests a suite name of their own.
class LinePackets : public LineTest {};

// Runs the table in order on one open handle, so the line state and the dial parameters carry over
// from case to case. PickUp has to come before the dial cases, since dialling on hook gives -4,
// and the two cases that call SetDialPara come last because the dials before them expect the
// parameters of a fresh device.
TEST_F(LinePackets, EveryCommandIsSentByteForByte) {
    CHusb_IO h(0);
    const int box = plugAndOpen(h);
    struct Case {
        const char* what;
        // Has to return 1 on success. Calls that return a length or a flag word, such as GetOEData
        // and ReaddiFlagsValue, are therefore reduced to 1 or 0 inside their lambda.
        Op op;
        Packet expected;
    };
    // Longer than both dial limits, so both cut the text: DialNmb sends 41 codes and DialNmbCStr
    // 40, and the count byte gives the shortened length.
    const std::string fortyFive(45, '5');
    // GetOEData writes all 63 bytes even when the data block is shorter, so the buffer cannot be
    // smaller.
    unsigned char oe[63];
    // Numbers go out as their low 8 bits: 300 becomes 44 (300 - 256), 1000 becomes 232 (1000 -
    // 768), -1 becomes 255. The on/off commands send 1 for exactly 1, while 2 and -1 send 0.
    // SetDetectSoundValue raises 0 to 1 and lowers 113 and 1000 to 112, yet -1 goes out as 255. In
    // dialled text '0' is code 10, '*' 11 and '#' 12; A to L are 13 to 24 in either case, M is 13
    // again, and P, comma and space are 0.
    const Case cases[] = {
        {"PickUp", [](CHusb_IO& d) { return d.PickUp(); }, packetOf({4, 0})},
        {"PutDown", [](CHusb_IO& d) { return d.PutDown(); }, packetOf({3, 0})},
        {"PickUpEst, low 8 bits", [](CHusb_IO& d) { return d.PickUpEst(0x1FF); },
         packetOf({4, 1, 0xFF})},
        {"PutDownEst", [](CHusb_IO& d) { return d.PutDownEst(0x102); }, packetOf({3, 2})},
        {"PickUpEst 0", [](CHusb_IO& d) { return d.PickUpEst(0); }, packetOf({4, 1, 0})},
        {"PutDownEst 0 is PutDown's packet", [](CHusb_IO& d) { return d.PutDownEst(0); },
         packetOf({3, 0})},
        {"SetEstimateStatus 300", [](CHusb_IO& d) { return d.SetEstimateStatus(300); },
         packetOf({0x2A, 44})},
        {"DetectRing", [](CHusb_IO& d) { return d.DetectRing(); }, packetOf({0x1A})},
        {"SetCheckDTMFCall 1", [](CHusb_IO& d) { return d.SetCheckDTMFCall(1); },
         packetOf({0x16, 1})},
        {"SetCheckDTMFCall 2", [](CHusb_IO& d) { return d.SetCheckDTMFCall(2); },
         packetOf({0x16, 0})},
        {"SetCheckDTMFCall -1", [](CHusb_IO& d) { return d.SetCheckDTMFCall(-1); },
         packetOf({0x16, 0})},
        {"SetNextCallDelay 1000", [](CHusb_IO& d) { return d.SetNextCallDelay(1000); },
         packetOf({0x17, 232})},
        {"SetFSKParam", [](CHusb_IO& d) { return d.SetFSKParam(3, 300); }, packetOf({0x32, 3, 44})},
        {"SetGetFSKOEData -1", [](CHusb_IO& d) { return d.SetGetFSKOEData(-1); },
         packetOf({0x2B, 0xFF})},
        {"GetOEData", [&](CHusb_IO& d) { return d.GetOEData(7, oe) > 0 ? 1 : 0; },
         packetOf({0x28, 7})},
        {"ReaddiFlagsValue", [](CHusb_IO& d) { return d.ReaddiFlagsValue() >= 0 ? 1 : 0; },
         packetOf({0x18})},
        {"SetDialParaToQX", [](CHusb_IO& d) { return d.SetDialParaToQX(1, 2, 300); },
         packetOf({0xE3, 1, 2, 44})},
        {"SetContinueReturn450Hz 300", [](CHusb_IO& d) { return d.SetContinueReturn450Hz(300); },
         packetOf({0x0D, 44})},
        {"SetAmp 300", [](CHusb_IO& d) { return d.SetAmp(300); }, packetOf({0x27, 44})},
        {"IfMute 1", [](CHusb_IO& d) { return d.IfMute(1); }, packetOf({0x11, 1})},
        {"IfMute 2", [](CHusb_IO& d) { return d.IfMute(2); }, packetOf({0x11, 0})},
        {"IfMute -1", [](CHusb_IO& d) { return d.IfMute(-1); }, packetOf({0x11, 0})},
        {"IfMicOut 1", [](CHusb_IO& d) { return d.IfMicOut(1); }, packetOf({0x12, 1})},
        {"IfMicOut 2", [](CHusb_IO& d) { return d.IfMicOut(2); }, packetOf({0x12, 0})},
        {"IfMicOut -1", [](CHusb_IO& d) { return d.IfMicOut(-1); }, packetOf({0x12, 0})},
        {"GetLine_Mic 1", [](CHusb_IO& d) { return d.GetLine_Mic(1); }, packetOf({0x15, 1})},
        {"GetLine_Mic 2", [](CHusb_IO& d) { return d.GetLine_Mic(2); }, packetOf({0x15, 0})},
        {"GetLine_Mic -1", [](CHusb_IO& d) { return d.GetLine_Mic(-1); }, packetOf({0x15, 0})},
        {"SetDetectSoundValue 0", [](CHusb_IO& d) { return d.SetDetectSoundValue(0); },
         packetOf({0x2E, 1})},
        {"SetDetectSoundValue 112", [](CHusb_IO& d) { return d.SetDetectSoundValue(112); },
         packetOf({0x2E, 112})},
        {"SetDetectSoundValue 113", [](CHusb_IO& d) { return d.SetDetectSoundValue(113); },
         packetOf({0x2E, 112})},
        {"SetDetectSoundValue 1000", [](CHusb_IO& d) { return d.SetDetectSoundValue(1000); },
         packetOf({0x2E, 112})},
        {"SetDetectSoundValue -1", [](CHusb_IO& d) { return d.SetDetectSoundValue(-1); },
         packetOf({0x2E, 255})},
        // Dialling, with the line off hook and the parameters of a fresh device: 6, 5, 5.
        {"take the line for dialling", [](CHusb_IO& d) { return d.PickUp(); }, packetOf({4, 0})},
        {"DialNmb digits", [](CHusb_IO& d) { return d.DialNmb("0123456789*#"); },
         dialPacket({6, 12, 6, 5, 5, 1}, {10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12})},
        {"DialNmb letters A..L, M, P",
         [](CHusb_IO& d) { return d.DialNmb("AaBbCcDdEeFfGgHhIiJjKkLlMmPp"); },
         dialPacket({6, 28, 6, 5, 5, 1}, {13, 13, 14, 14, 15, 15, 16, 16, 17, 17, 18, 18, 19, 19,
                                          20, 20, 21, 21, 22, 22, 23, 23, 24, 24, 13, 13, 0,  0})},
        {"DialNmb comma, space, ':', '/', DEL and bytes from 0x80",
         [](CHusb_IO& d) { return d.DialNmb("1,2 3:/\x7F\x80\xFF"); },
         dialPacket({6, 10, 6, 5, 5, 1}, {1, 0, 2, 0, 3, 10, 0, 15, 0, 0})},
        {"DialNmb 45 characters send 41", [&](CHusb_IO& d) { return d.DialNmb(fortyFive.c_str()); },
         dialPacket({6, 41, 6, 5, 5, 1}, repeatedCodes(5, 41))},
        {"DialNmbCStr 45 characters send 40",
         [&](CHusb_IO& d) { return d.DialNmbCStr(fortyFive.c_str()); },
         dialPacket({6, 40, 6, 5, 5, 1}, repeatedCodes(5, 40))},
        {"parameters go as p3, p1, p2",
         [](CHusb_IO& d) { return d.SetDialPara(1, 2, 3) == 1 ? d.DialNmb("7") : 0; },
         dialPacket({6, 1, 3, 1, 2, 1}, {7})},
        {"parameters send their low 8 bits",
         [](CHusb_IO& d) { return d.SetDialPara(300, 257, -1) == 1 ? d.DialNmbCStr("#") : 0; },
         dialPacket({6, 1, 255, 44, 1, 1}, {12})},
    };
    for (const Case& c : cases) {
        // Marks where this case starts in the box's command log, so that packets of earlier cases
        // are not counted.
        const std::size_t before = bus().commands(box).size();
        EXPECT_EQ(c.op(h), 1) << c.what;
        const std::vector<Packet> sent = sentSince(box, before);
        // Exactly one packet: this also shows that SetDialPara, called ahead of the dial in the
        // last two cases, sends nothing itself. It is an ASSERT because sent[0] below needs an
        // element to read.
        ASSERT_EQ(sent.size(), 1u) << c.what;
        EXPECT_EQ(sent[0], c.expected) << c.what;
    }
}

// Every operation that talks to the box, or reads what it reported, first refuses with -1
// while the box is not connected, and changes nothing; without a writer (never opened) every
// command gives -2. The queries without that test report the bits as they stand.
TEST_F(LinePackets, RefusalsOfEveryOperation) {
    struct Case {
        const char* what;
        Op op;
        // The result with TS_NOT_CONNECTED set in the status word.
        int notConnected;
        // The result with that bit clear but no writer running.
        int neverOpened;
        // Off hook suits the dial cases, which on hook would stop at -4 before they reach the
        // missing writer. The pick-up cases and the two named "on hook" start from 0 instead.
        std::uint32_t hook = TS_OFFHOOK;  // the line as the case finds it
    };
    unsigned char bytes[64];
    unsigned short tones[2];
    char number[64];
    // The pairs of results also fix the order of the tests inside a call. DialNmb on hook gives -1
    // and then -4, so the connection is tested before the hook, and the hook before the writer.
    // DialNmbCStr with empty text gives -2 both times, so the text is tested before the
    // connection. The caller-number reads find the held "12" only once the box counts as
    // connected: Read_Call_Nmb then returns 1 and ReadstrCallNmb has length 2, against -1 and 0
    // before.
    const Case cases[] = {
        {"PickUp", [](CHusb_IO& d) { return d.PickUp(); }, -1, -2, 0},
        {"PutDown", [](CHusb_IO& d) { return d.PutDown(); }, -1, -2},
        {"PickUpEst", [](CHusb_IO& d) { return d.PickUpEst(1); }, -1, -2, 0},
        {"PutDownEst", [](CHusb_IO& d) { return d.PutDownEst(1); }, -1, -2},
        {"SetEstimateStatus", [](CHusb_IO& d) { return d.SetEstimateStatus(1); }, -1, -2},
        {"DetectRing", [](CHusb_IO& d) { return d.DetectRing(); }, -1, -2},
        {"SetCheckDTMFCall", [](CHusb_IO& d) { return d.SetCheckDTMFCall(1); }, -1, -2},
        {"SetNextCallDelay", [](CHusb_IO& d) { return d.SetNextCallDelay(1); }, -1, -2},
        {"SetFSKParam", [](CHusb_IO& d) { return d.SetFSKParam(1, 2); }, -1, -2},
        {"SetGetFSKOEData", [](CHusb_IO& d) { return d.SetGetFSKOEData(1); }, -1, -2},
        {"GetOEData", [&](CHusb_IO& d) { return d.GetOEData(1, bytes); }, -1, -2},
        {"ReaddiFlagsValue", [](CHusb_IO& d) { return d.ReaddiFlagsValue(); }, -1, -2},
        {"CheckCanNextCallIn", [](CHusb_IO& d) { return d.CheckCanNextCallIn(); }, 0, 0},
        {"DialNmb", [](CHusb_IO& d) { return d.DialNmb("1"); }, -1, -2},
        {"DialNmb on hook", [](CHusb_IO& d) { return d.DialNmb("1"); }, -1, -4, 0},
        {"DialNmbCStr", [](CHusb_IO& d) { return d.DialNmbCStr("1"); }, -1, -2},
        {"DialNmbCStr on hook", [](CHusb_IO& d) { return d.DialNmbCStr("1"); }, -1, -4, 0},
        {"DialNmbCStr, empty text", [](CHusb_IO& d) { return d.DialNmbCStr(""); }, -2, -2},
        {"SetDialParaToQX", [](CHusb_IO& d) { return d.SetDialParaToQX(1, 2, 3); }, -1, -2},
        {"SetContinueReturn450Hz", [](CHusb_IO& d) { return d.SetContinueReturn450Hz(1); }, -1, -2},
        {"SetAmp", [](CHusb_IO& d) { return d.SetAmp(1); }, -1, -2},
        {"IfMute", [](CHusb_IO& d) { return d.IfMute(1); }, -1, -2},
        {"IfMicOut", [](CHusb_IO& d) { return d.IfMicOut(1); }, -1, -2},
        {"GetLine_Mic", [](CHusb_IO& d) { return d.GetLine_Mic(1); }, -1, -2},
        {"SetDetectSoundValue", [](CHusb_IO& d) { return d.SetDetectSoundValue(1); }, -1, -2},
        {"Read_Call_Nmb", [&](CHusb_IO& d) { return d.Read_Call_Nmb(number); }, -1, 1},
        {"ReadstrCallNmb, its length",
         [](CHusb_IO& d) { return static_cast<int>(std::strlen(d.ReadstrCallNmb())); }, 0, 2},
        {"Get450HzRecd", [&](CHusb_IO& d) { return d.Get450HzRecd(tones); }, -1, -2},
        {"GetCalledPickUpStatus", [](CHusb_IO& d) { return d.GetCalledPickUpStatus(); }, -1, 0},
        {"GetDTMFCode", [&](CHusb_IO& d) { return d.GetDTMFCode(bytes); }, -1, -4},
        {"TestTool_GetDTMFCode", [&](CHusb_IO& d) { return d.TestTool_GetDTMFCode(bytes); }, -1,
         -4},
        {"CheckPutDown", [](CHusb_IO& d) { return d.CheckPutDown(); }, 1, 1},
        {"LinePickUpMode", [](CHusb_IO& d) { return d.LinePickUpMode(); }, 2, 2},
        {"ReadPhoneStatus", [](CHusb_IO& d) { return d.ReadPhoneStatus(); }, 0, 0},
        {"CheckCallStatus", [](CHusb_IO& d) { return d.CheckCallStatus(); }, 0, 0},
        {"ReadBusyBit", [](CHusb_IO& d) { return d.ReadBusyBit(); }, 0, 0},
        {"SetDialPara", [](CHusb_IO& d) { return d.SetDialPara(5, 5, 6); }, 1, 1},
    };
    // A slot no open of this test program touches (3 is kept for the lifecycle tests): its word
    // is exactly what the case stores, and no worker runs.
    constexpr int kDevice = 2;
    // A reference, because the loop below writes the very status word that the handle's calls
    // test.
    transport::DeviceSlot& s = slot(kDevice);
    // A number is held (DTMF "12"), so that a read that should have been refused shows.
    setCallerRecord(s, CallerRecord{1, 0x05, 4, 'A', '1', '2', 'C'});
    // Constructed but never opened with InitialUSB_IO, which is what leaves the commands without a
    // writer.
    CHusb_IO h(kDevice);
    for (const Case& c : cases) {
        // Stores the whole word and does not just set a bit, so nothing an earlier case did to it
        // can reach this one.
        s.telStatus.store(TS_NOT_CONNECTED | c.hook);
        EXPECT_EQ(c.op(h), c.notConnected) << c.what;
        // A refused call must leave each bit as it was, the hook bit included: a refused PutDown,
        // for example, may not mark the line as on hook.
        EXPECT_EQ(s.telStatus.load(), TS_NOT_CONNECTED | c.hook) << c.what;
        // The same line state with only the connection bit gone, so a different result comes from
        // that bit alone.
        s.telStatus.store(c.hook);
        EXPECT_EQ(c.op(h), c.neverOpened) << c.what << ", never opened";
    }
    // The slot outlives the handle, so the status word and the held number are cleared for
    // whatever uses the slot next.
    s.telStatus.store(0);
    setCallerRecord(s, CallerRecord{});
}

// A null place for the result is refused before anything is sent, taken or cleared.
TEST_F(LinePackets, ANullResultPlaceIsRefusedBeforeAnythingHappens) {
    CHusb_IO h(0);
    const int box = plugAndOpen(h);
    // Three results are left pending, so that a refused call which took or cleared one of them
    // would show in the reads at the end.
    bus().inject(box, packetOf({33}));           // the call bit
    bus().inject(box, packetOf({5, 1, 35, 0}));  // a tone pair
    bus().inject(box, packetOf({7, 9}));         // a key code
    // The reports have to be taken in before the null calls run; otherwise they could arrive
    // afterwards and the final reads would prove nothing.
    waitForReader(box);
    struct Case {
        const char* what;
        Op op;
    };
    const Case cases[] = {
        {"Read_Call_Nmb", [](CHusb_IO& d) { return d.Read_Call_Nmb(nullptr); }},
        {"GetOEData", [](CHusb_IO& d) { return d.GetOEData(1, nullptr); }},
        {"Get450HzRecd", [](CHusb_IO& d) { return d.Get450HzRecd(nullptr); }},
        {"GetDTMFCode", [](CHusb_IO& d) { return d.GetDTMFCode(nullptr); }},
        {"TestTool_GetDTMFCode", [](CHusb_IO& d) { return d.TestTool_GetDTMFCode(nullptr); }},
    };
    const std::size_t sent = bus().commands(box).size();
    for (const Case& c : cases) {
        EXPECT_EQ(c.op(h), -2) << c.what;
    }
    // Matters most for GetOEData, which with a valid buffer sends a command to the box.
    EXPECT_EQ(bus().commands(box).size(), sent);
    // Reading the call bit clears it, so a 1 here means that no refused call had read it before.
    EXPECT_EQ(h.CheckCallStatus(), 1);
    unsigned short pair[2];
    EXPECT_EQ(h.Get450HzRecd(pair), 1);
    unsigned char code[2];
    // The one key code injected above is still there to be fetched.
    EXPECT_EQ(h.GetDTMFCode(code), 1);
}

// A command that is not answered gives up after exactly its limit + 1 polls of 100 ms.
TEST_F(LinePackets, EachCommandWaitsItsOwnPollLimit) {
    CHusb_IO h(0);
    const int box = plugAndOpen(h);
    // Commands still go out but stay unanswered, so each operation has to run into its own
    // time-out.
    bus().setWithholdAnswers(box, true);
    struct Case {
        const char* what;
        Op op;
        int limit;
    };
    unsigned char oe[63];
    // A limit of 30 means 31 polls, or 3.1 s of waiting; 100 means 10.1 s and 200, used for
    // dialling, 20.1 s. PickUp precedes the dials here as well: it times out like the rest, yet
    // the line then counts as off hook, and the dials reach their time-out with -3 where they
    // would otherwise stop at -4.
    const Case cases[] = {
        {"PickUp", [](CHusb_IO& d) { return d.PickUp(); }, 30},
        {"PutDown", [](CHusb_IO& d) { return d.PutDown(); }, 30},
        {"PickUpEst", [](CHusb_IO& d) { return d.PickUpEst(1); }, 30},
        {"PutDownEst", [](CHusb_IO& d) { return d.PutDownEst(1); }, 30},
        {"SetEstimateStatus", [](CHusb_IO& d) { return d.SetEstimateStatus(1); }, 30},
        {"DetectRing", [](CHusb_IO& d) { return d.DetectRing(); }, 100},
        {"SetCheckDTMFCall", [](CHusb_IO& d) { return d.SetCheckDTMFCall(1); }, 100},
        {"SetNextCallDelay", [](CHusb_IO& d) { return d.SetNextCallDelay(1); }, 100},
        {"SetFSKParam", [](CHusb_IO& d) { return d.SetFSKParam(1, 2); }, 30},
        {"SetGetFSKOEData", [](CHusb_IO& d) { return d.SetGetFSKOEData(1); }, 30},
        {"GetOEData", [&](CHusb_IO& d) { return d.GetOEData(1, oe); }, 30},
        {"ReaddiFlagsValue", [](CHusb_IO& d) { return d.ReaddiFlagsValue(); }, 100},
        {"take the line for dialling", [](CHusb_IO& d) { return d.PickUp(); }, 30},
        {"DialNmb", [](CHusb_IO& d) { return d.DialNmb("1"); }, 200},
        {"DialNmbCStr", [](CHusb_IO& d) { return d.DialNmbCStr("1"); }, 200},
        {"SetDialParaToQX", [](CHusb_IO& d) { return d.SetDialParaToQX(1, 2, 3); }, 100},
        {"SetContinueReturn450Hz", [](CHusb_IO& d) { return d.SetContinueReturn450Hz(1); }, 100},
        {"SetAmp", [](CHusb_IO& d) { return d.SetAmp(1); }, 30},
        {"IfMute", [](CHusb_IO& d) { return d.IfMute(1); }, 100},
        {"IfMicOut", [](CHusb_IO& d) { return d.IfMicOut(1); }, 100},
        {"GetLine_Mic", [](CHusb_IO& d) { return d.GetLine_Mic(1); }, 100},
        {"SetDetectSoundValue", [](CHusb_IO& d) { return d.SetDetectSoundValue(1); }, 30},
    };
    for (const Case& c : cases) {
        // The writer has put the last packet on the pipe, so that this one is taken at once:
        // on a loaded machine the hand-over would otherwise wait its own 10 ms polls for a
        // writer not yet run, and give up after a second of clock time with no poll counted.
        ASSERT_TRUE(eventually([&] { return slot(0).writer.sendRequest.load() == 0; })) << c.what;
        // A new counter for each case, so that the polls of earlier cases are not included in the
        // exact comparison below.
        SleepCounter polls;
        polls.install("", 100);
        // -3 is the time-out; -1 or -2 would mean that the command was refused and never waited
        // for an answer.
        EXPECT_EQ(c.op(h), -3) << c.what;
        EXPECT_EQ(polls.count.load(), c.limit + 1) << c.what;
        platform::Clock::setSleepHook({});
        // The time-out leaves the command outstanding; complete it before the next case.
        bus().inject(box, packetOf({1}));
        // The injected answer is not handled at once, so this waits until the busy bit is gone.
        // Without the wait the next case could start while this command is still outstanding, and
        // its result and poll count would no longer be its own.
        ASSERT_TRUE(eventually([&] { return (h.GetTelStatus() & TS_BUSY) == 0; })) << c.what;
    }
}

}  // namespace
}  // namespace velk::test
