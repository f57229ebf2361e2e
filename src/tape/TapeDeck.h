#pragma once
// The cassette interface, component 3: plays the inserted tape into the
// cassette side of the ULA, and loads files from it in no emulated time when
// fast loading is on.
//
// Registers and traps:
//   0xFE04 (mirrored every 16 bytes): two registers. Read, in any mode: the
//          receive register, the last byte framed from the bits received (it
//          stays until the next one, and receive-data-full stays set until it
//          is read); write, in cassette output mode: the transmit side, a
//          byte to send (only its timing is emulated: transmit-empty comes
//          back 14652 cycles later; nothing is recorded).
//   0x0212-0x021F, the operating system's vectors: writes to the file
//          vector (0x0212/3) and the filing-system control vector (0x021E/F)
//          move a trap onto their targets in the ROM, above 0xC000 and
//          below the I/O pages at 0xFC00; with fast loading on, an
//          instruction fetch there runs the call from the tape image and
//          hands the processor an RTS. One such call looks through a
//          bounded number of tape events (see EVENTS_PER_CALL) before it
//          gives up.
// ULA status bits it sets and clears: 0x10 receive data full, 0x20 transmit
// data empty, 0x40 high tone.
//
// Time: the deck keeps the tape in step with the processor. Run returns the
// cycles to the next tape event that the machine can tell from the others
// (one that raises an interrupt or reaches a state chunk), looking a few
// events ahead; EventCycles gives the cycles to the next event of any kind.
// The run loop's slices end at every such event, or at every event while
// something could tell (see LongSliceHolds); a change of cassette mode or
// motor in the middle of a longer slice ends it where the event in progress
// ends. Read and Write catch up to the access's time first. While the motor
// runs in input mode the deck asks the run loop to run unthrottled.
//
// Threads: Run on the run-loop thread; Read, Write and SetMode on the
// processor's core thread while the run loop waits; OpenTape and EjectTape on
// the main thread with the run loop kept out (Machine::Exclusive).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "machine/Component.h"
#include "tape/TapeSource.h"

class Settings;
class StateReader;
class StateWriter;

class TapeDeck final : public Component {
public:
    explicit TapeDeck(const Settings& settings);
    ~TapeDeck() override;

    int Attach(Machine* machine, int index) override;
    bool Write(uint32_t address, uint32_t time, uint8_t value, uint32_t companion) override;
    bool Read(uint32_t address, uint32_t time, uint8_t& value, uint32_t& companion) override;
    bool Notify(const Message& message, uint32_t time) override;
    uint32_t Run(uint32_t cycles, uint8_t skipFrame) override;

    // The cycles from the last Run to the end of the event in progress, and
    // whether the slice Run chose still holds: nothing has changed the deck
    // since that could make an event it looked past tell (a tape put in,
    // wound or taken out, a snapshot's state, fast loading or the user's
    // stop). The run loop tells the deck which one the slice runs.
    uint32_t EventCycles() const { return eventCycles; }
    bool LongSliceHolds() const { return longSlices && edits == editsAtRun; }
    void BeginSlice(bool longSlice)
    {
        sliceLong = longSlice;
        longSlicesRun += longSlice;
    }
    // Off, every event ends a slice (for comparing the two); on by default.
    void SetLongSlices(bool on) { longSlices = on; }
    uint64_t LongSlicesRun() const { return longSlicesRun; }
    // Where the tape stands: the source's place before the events taken
    // from it ahead.
    uint64_t TapePosition();

    // Fast loading through the operating system's file vectors, on or off.
    void SetFastTape(bool on)
    {
        fastLoading = on;
        ++edits;
    }

    // Cassette mode (0 input, 1 output, 2 neither) and motor, from 0xFE07.
    bool SetMode(uint32_t time, int mode, bool motor);
    // Inserts a tape by its extension ("uef", "csw"); the inserted tape stays
    // when the file is refused, and OpenError says why.
    bool OpenTape(const char* path);
    // Inserts a tape already made (media::MakeTape); `name` is its file's.
    bool InsertTape(std::unique_ptr<TapeSource> tape, const std::string& name);
    // Why the last OpenTape refused its file ("NAME: reason"); empty when the
    // file is simply not a tape.
    const std::string& OpenError() const { return openError; }
    void EjectTape();
    // The keys that load the inserted tape, or null.
    const char* AutoloadText() const;
    // The inserted tape's file ("" without one).
    const std::string& TapePath() const { return tapePath; }

    // Snapshots: the cassette interface, the event in progress, the vector
    // traps, and the inserted tape's place. LoadState takes the tape to put
    // back at that place (opened by OpenSource from the same file), or none
    // to leave the inserted tape as it is; a damaged state changes nothing
    // and gives false.
    void SaveState(StateWriter& out);
    bool LoadState(StateReader& in, std::unique_ptr<TapeSource> tape, const std::string& path);
    // A tape source for `path`, chosen by its extension and opened; null
    // when the file is not a tape it can read, with *error (if given) saying
    // why, or left empty when the file is simply not a tape.
    static std::unique_ptr<TapeSource> OpenSource(const char* path, std::string* error = nullptr);

    // Fast loading, for the vector traps (and tests).
    bool ReadTapeBlock(bool withData);
    // False when the file is not found or a block read on the way to it
    // fails its CRC; `faulty` tells the second case.
    bool FindFile(const char* name, bool* faulty = nullptr);
    // The file name at `address` as an operating-system command gives it.
    void ReadName(uint32_t address, char name[11]);

    // The last block header the fast loader read.
    struct BlockHeader {
        char name[11] = {};
        uint32_t loadAddress = 0;
        uint32_t execAddress = 0;
        uint16_t number = 0;
        uint16_t length = 0;  // bytes held in `data` (at most 256)
        uint8_t flag = 0;
        // The header's CRC and, for a block read with its data, the data's
        // CRC matched what the tape holds.
        bool crcsMatch = true;
    };
    const BlockHeader& LastBlock() const { return block; }
    const uint8_t* BlockData() const { return blockData; }
    bool TapeInserted() const { return source != nullptr; }
    TapeSource* Source() const { return source.get(); }
    bool HeaderSeen() const { return headerSeen; }
    // The cassette motor relay, as the ULA's control register last set it.
    bool MotorOn() const { return motor; }
    // The last byte written to be sent, with its companion word.
    uint8_t TransmitByte() const { return transmitByte; }
    uint32_t TransmitCompanion() const { return transmitCompanion; }

    // The deck's own stop button: while stopped the tape stands still even
    // with the motor on (the motor itself stays the machine's). Not part of
    // a snapshot: it is the user's, not the machine's.
    void SetUserStopped(bool stopped)
    {
        userStopped = stopped;
        ++edits;
    }
    // Real time: the motor no longer asks the run loop to run unthrottled,
    // so the signal path plays at the machine's own pace.
    void SetRealTime(bool on) { realTime = on; }
    bool RealTime() const { return realTime; }
    bool UserStopped() const { return userStopped; }
    // Winds the tape back to its start.
    void Rewind();

    // One block of the tape as a scan of the block headers finds it.
    struct CatalogueBlock {
        int file = 0;           // index into the catalogue's files
        uint16_t number = 0;
        uint64_t cycles = 0;    // tape time at the lead tone before it
        uint64_t position = 0;  // the source's place there (TapeSource::GetPosition)
        TapePulse queue[4];
        int queued = 0;
    };
    struct CatalogueFile {
        std::string name;
        uint32_t loadAddress = 0;
        uint32_t execAddress = 0;
        uint32_t length = 0;  // the bytes of all its blocks
        int firstBlock = 0;   // index into the catalogue's blocks
    };
    struct Catalogue {
        std::vector<CatalogueFile> files;
        std::vector<CatalogueBlock> blocks;
        uint64_t lengthCycles = 0;  // the whole tape's playing time
    };
    // The inserted tape's files, scanned once per tape; the scan leaves the
    // tape's place, the deck and the machine's memory as they were. A tape
    // holds at most MAX_CATALOGUE_BLOCKS blocks here.
    static constexpr int MAX_CATALOGUE_BLOCKS = 4096;
    const Catalogue& GetCatalogue();
    // Winds the tape to the lead tone before a file's first block.
    bool WindToFile(int file);
    // The tape time played since the start (cycles at 2 MHz), and the
    // catalogue's block the tape is at or past (-1 before the first).
    uint64_t PlayedCycles() const { return playedCycles; }
    int CounterBlock();

    enum : int { AUTOLOAD_RUN = 0, AUTOLOAD_CHAIN = 1, AUTOLOAD_NONE = 2 };
    int AutoloadKind() const { return autoloadKind; }

private:
    void Update(uint32_t time);
    // The current event has passed: shift a bit into the windows, take the
    // next event, applying the machine-state chunks met on the way.
    void AdvanceEvent();
    void FetchEvent();
    // The events Run looks at ahead of the one in progress, taken from the
    // source in order; each keeps the source's place before it, which is
    // the tape's place while it waits (snapshots, the counter). Fetching
    // takes them first. Fast loading, which works on the source's place
    // itself, puts the source back at the first of them.
    struct SourcePlace {
        uint64_t position;
        TapePulse queue[4];
        int queued;
        bool endReached;
        double frequency;
        uint16_t phase;
    };
    struct Ahead {
        TapeEvent event;
        SourcePlace before;
    };
    static constexpr uint32_t AHEAD_EVENTS = 32;
    Ahead ahead[AHEAD_EVENTS];
    uint32_t aheadFirst = 0, aheadCount = 0;
    TapeEvent NextEvent();
    SourcePlace Place();
    // The source back at `place`.
    void PutPlace(const SourcePlace& place);
    void DropAhead();
    // The cycles to the end of the first event ahead the machine can tell.
    uint32_t TellingCycles();
    uint32_t eventCycles = FRAME_CYCLES;
    uint32_t edits = 0, editsAtRun = ~0u;
    bool sliceLong = false;
    bool longSlices = true;
    uint64_t longSlicesRun = 0;
    // A change of mode or motor in a longer slice: it ends with the event
    // in progress.
    void EndLongSlice();
    // The next framed byte, or -1 when the tape holds no frame for a long way.
    int ReadByte();
    // One fast-loading call: the events it may look through are counted from
    // the outermost call in.
    struct FastLoadCall {
        explicit FastLoadCall(TapeDeck& deck);
        ~FastLoadCall();
        TapeDeck& deck;
    };
    // AdvanceEvent for the fast loader; false once the call's events are used.
    bool FastAdvance();
    void UpdateInterrupts(uint32_t time, uint8_t keep, uint8_t set);
    void ScanFirstBlock();
    void SetVectorByte(uint32_t address, uint8_t value);
    // The vector emulations; 0x60 (RTS) when done, -1 to let the OS run.
    int FileVector();
    int FscVector();
    // False when the tape ends before the last block or a block fails its
    // CRC (`faulty`).
    bool CopyFile(uint32_t destination, bool& faulty);
    // The deck's place on the tape: everything a search or a block read
    // moves, to be put back as it was.
    struct DeckPlace {
        SourcePlace source;
        uint32_t ahead = 0;  // events taken ahead of the source's place
        TapeEvent current;
        uint32_t bitWindow = 0, countdown = 0;
        uint64_t nibbleWindow = 0, playedCycles = 0;
        bool notBit = true, passedEnd = false;
    };
    DeckPlace SaveDeckPlace();
    void RestoreDeckPlace(const DeckPlace& place);
    int HandOverFaultyBlock(const DeckPlace& start);

    Machine* machine = nullptr;
    int index = 0;

    // Clocks.
    uint32_t lastTime = 0;
    uint32_t total = 0;

    // Cassette interface.
    bool motor = false;
    int mode = 2;
    uint32_t bitWindow = 0;      // newest bit in bit 9
    uint64_t nibbleWindow = 0;   // bit i's companion nibble in bits 4i..4i+3
    bool notBit = true;          // the event that ended last was no bit
    uint32_t countdown = 0;
    uint8_t transmitByte = 0;    // the transmit side of 0xFE04
    uint32_t transmitCompanion = 0;
    // The receive register: the last byte framed, and its companion.
    uint8_t received = 0;
    uint32_t receivedCompanion = 0;
    bool advancing = false;      // inside AdvanceEvent (state chunks may call back)

    // The tape.
    std::unique_ptr<TapeSource> source;
    std::string tapePath;
    std::string openError;
    TapeEvent current;  // its length counts down the cycles left in it

    // Fast loading.
    bool fastLoading = false;
    bool headerSeen = false;
    uint16_t fileVectorTarget = 0;
    uint16_t fscVectorTarget = 0;
    BlockHeader block;
    uint8_t blockData[256] = {};
    uint32_t blockCompanions[256] = {};
    int autoloadKind = AUTOLOAD_NONE;
    // The last ReadTapeBlock ran past the tape's end (it searches again from
    // the start, which clears the source's own flag).
    bool passedEnd = false;
    int fastLoadDepth = 0;
    // The user's stop, the played time and the catalogue.
    bool userStopped = false;
    bool realTime = false;
    uint64_t playedCycles = 0;
    bool cataloguing = false;  // a scan for the catalogue: no memory written, no state chunk applied
    bool catalogued = false;
    uint64_t catalogueEnd = 0;  // the scan's tape time when it first met the tape's end
    Catalogue catalogue;
    void ScanCatalogue();
    void WindTo(const CatalogueBlock& block);
    int64_t eventsLeft = 0;
    bool outOfEvents = false;
};
