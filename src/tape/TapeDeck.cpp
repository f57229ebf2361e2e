#include "tape/TapeDeck.h"

#include <cctype>
#include <cstdio>
#include <algorithm>
#include <cstring>

#include "cpu/Cpu.h"
#include "machine/Log.h"
#include "machine/Media.h"
#include "machine/Diagnostics.h"
#include "machine/Machine.h"
#include "machine/Messages.h"
#include "machine/StateBytes.h"
#include "tape/CswTape.h"
#include "tape/TapeDecoder.h"
#include "tape/UefTape.h"
#include "ula/Ula.h"

namespace {

// One byte into the CRC of the cassette format: CRC-16, polynomial 0x1021,
// starting at 0, high bit first.
uint16_t CrcStep(uint16_t crc, uint8_t byte)
{
    crc ^= uint16_t(byte << 8);
    for (int bit = 0; bit < 8; ++bit)
        crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
    return crc;
}

// ULA status bits.
constexpr uint8_t RX_FULL = 0x10;
constexpr uint8_t TX_EMPTY = 0x20;
constexpr uint8_t HIGH_TONE = 0x40;

// A byte sent in output mode takes ten bits at 1200 baud.
constexpr uint32_t BYTE_OUT_CYCLES = 14652;
// Output mode with nothing to send: look again after this many cycles.
constexpr uint32_t OUTPUT_IDLE_CYCLES = 1628;

// Ten 1 bits: carrier. A start bit after a stop bit, with a byte above: a frame.
constexpr uint32_t CARRIER = 0x3FF;
constexpr uint32_t SYNC_FRAME = 0x0A9;  // 0x2A framed

// State chunks applied one after another before the tape gives the machine
// a cycle (a tape of nothing but state chunks must not hold it for ever).
constexpr int STATE_CHUNKS_IN_A_ROW = 64;
// Events the fast loader looks through for one byte's frame.
constexpr int EVENTS_PER_BYTE = 65536;
// Events one fast-loading call (a file or filing-system call, the first-block
// scan) may look through in all: more than two passes through a tape of
// three hours, and about a second of work at most. A small file can hold
// days of signal (a compressed chunk of 16 MiB of zeros, packets of 256
// bits), which would otherwise hold the machine for minutes.
constexpr int64_t EVENTS_PER_CALL = int64_t(1) << 24;

// The cassette workspace of the operating system.
constexpr uint32_t WORKSPACE_NAME = 0x03B2;
constexpr uint32_t WORKSPACE_HEADER = 0x03BE;
constexpr uint32_t WORKSPACE_FLAG_AGAIN = 0x03DF;

const char* const AUTOLOAD_TEXTS[] = {"*TAPE\r*RUN\r", "*TAPE\rCHAIN\"\"\r"};

// A vector target the deck traps: a routine in the operating system's ROM.
// The I/O pages 0xFC00-0xFEFF hold other components' registers, whose traps
// the deck must neither take nor clear.
bool TrappableTarget(uint16_t target)
{
    return target > 0xC000 && target < 0xFC00;
}

}  // namespace

TapeDeck::TapeDeck(const Settings&) {}

TapeDeck::~TapeDeck() = default;

int TapeDeck::Attach(Machine* m, int i)
{
    machine = m;
    index = i;
    machine->SetTraps(index, 0xFE04, 0xFF0F);
    for (uint32_t address = 0x0212; address <= 0x021F; ++address)
        machine->SetTraps(index, address, 0xFFFF);
    // The maps were cleared: vector targets set before keep their traps.
    for (uint16_t target : {fileVectorTarget, fscVectorTarget})
        if (TrappableTarget(target))
            machine->SetTraps(index, target, 0xFFFF);
    lastTime = total = 0;
    return 0;
}

void TapeDeck::UpdateInterrupts(uint32_t time, uint8_t keep, uint8_t set)
{
    machine->GetUla().UpdateInterrupts(time, keep, set);
}

// Cassette interface ---------------------------------------------------------

void TapeDeck::Update(uint32_t time)
{
    // A time before the last one (an access the processor made while running
    // ahead to an instruction boundary) changes nothing.
    int32_t delta = int32_t(time - lastTime);
    if (delta < 0)
        return;
    lastTime = time;
    if (advancing)
        return;  // a state chunk being applied wrote 0xFE07

    if (mode == 0) {
        if (!motor || userStopped)
            return;
        if (!realTime)
            machine->SetFastMode(true);
        if (!source)
            return;
        playedCycles += uint64_t(delta);
        // Every event that has fully passed (a slice may end past one when
        // the motor came on during it).
        current.length -= delta;
        while (current.length <= 0) {
            int32_t over = current.length;
            AdvanceEvent();
            current.length += over;
            if (notBit)
                continue;
            if (countdown != 0) {
                --countdown;
                continue;
            }
            if ((bitWindow & 3) == 1) {
                // The framed byte goes into the receive register, where it
                // stays until the next one: the operating system may answer
                // the interrupt late (another interrupt's handler first)
                // and still reads the byte that raised it.
                received = uint8_t(bitWindow >> 2);
                receivedCompanion = uint32_t(nibbleWindow >> 8);
                UpdateInterrupts(total, uint8_t(~HIGH_TONE), RX_FULL);
                countdown = 9;
            }
            if ((bitWindow & CARRIER) == CARRIER)
                UpdateInterrupts(total, 0xFF, HIGH_TONE);
        }
    } else if (mode == 1) {
        UpdateInterrupts(total, uint8_t(~(RX_FULL | TX_EMPTY)), 0);
        countdown = countdown > uint32_t(delta) ? countdown - uint32_t(delta) : 0;
        if (countdown == 0)
            UpdateInterrupts(total, 0xFF, RX_FULL | TX_EMPTY);
    }
}

void TapeDeck::AdvanceEvent()
{
    if (!source)
        return;
    if (current.type == TapeEvent::PULSE) {
        notBit = true;
    } else if (current.type == TapeEvent::BIT) {
        notBit = false;
        bitWindow = (uint32_t(current.value & 1) << 9) | (bitWindow >> 1);
        nibbleWindow = (nibbleWindow >> 4) | (uint64_t(current.extra & 0xF) << 36);
    }
    FetchEvent();
}

void TapeDeck::FetchEvent()
{
    advancing = true;
    current = NextEvent();
    for (int applied = 0; current.type == TapeEvent::STATE;) {
        if (!cataloguing)
            machine->ApplyStateChunk(current.chunk);
        if (++applied == STATE_CHUNKS_IN_A_ROW) {
            current = TapeEvent{};
            current.length = 1;
            break;
        }
        current = NextEvent();
    }
    // Every event takes at least a cycle, so the tape always moves on.
    if (current.length < 1)
        current.length = 1;
    advancing = false;
}

TapeEvent TapeDeck::NextEvent()
{
    if (aheadCount == 0)
        return source->NextEvent();
    const TapeEvent event = ahead[aheadFirst].event;
    aheadFirst = (aheadFirst + 1) % AHEAD_EVENTS;
    --aheadCount;
    return event;
}

TapeDeck::SourcePlace TapeDeck::Place()
{
    SourcePlace place;
    place.position = source->GetPosition();
    place.queued = source->QueuedPulses(place.queue);
    place.endReached = source->EndReached();
    const auto* uef = dynamic_cast<const UefTape*>(source.get());
    place.frequency = uef ? uef->BaseFrequency() : 0;
    place.phase = uef ? uef->Phase() : 0;
    return place;
}

uint64_t TapeDeck::TapePosition()
{
    if (aheadCount != 0)
        return ahead[aheadFirst].before.position;
    return source ? source->GetPosition() : 0;
}

void TapeDeck::DropAhead()
{
    ++edits;
    if (aheadCount == 0)
        return;
    aheadCount = 0;
    PutPlace(ahead[aheadFirst].before);
}

void TapeDeck::PutPlace(const SourcePlace& place)
{
    if (auto* uef = dynamic_cast<UefTape*>(source.get()))
        uef->SetBaseFrequency(place.frequency, place.phase);
    source->SetPosition(place.position);
    source->SetQueuedPulses(place.queue, place.queued);
    if (!place.endReached)
        source->ClearEndReached();
}

// The events after the one in progress pass as Update would pass them,
// looked at ahead without changing the deck: the cycles to the end of the
// first whose end raises an interrupt (a framed byte, or carrier) or brings
// a state chunk, or of the last one looked at.
uint32_t TapeDeck::TellingCycles()
{
    uint32_t cycles = 0;
    uint32_t bits = bitWindow, left = countdown;
    bool noBit = notBit;
    TapeEvent event = current;
    for (uint32_t k = 0;; ++k) {
        cycles += uint32_t(event.length > 0 ? event.length : 1);
        if (event.type == TapeEvent::PULSE) {
            noBit = true;
        } else {
            noBit = false;
            bits = (uint32_t(event.value & 1) << 9) | (bits >> 1);
        }
        if (!noBit) {
            if (left != 0)
                --left;
            else if ((bits & 3) == 1 || (bits & CARRIER) == CARRIER)
                return cycles;
        }
        if (k == AHEAD_EVENTS)
            return cycles;
        if (k == aheadCount) {
            Ahead& next = ahead[(aheadFirst + k) % AHEAD_EVENTS];
            next.before = Place();
            next.event = source->NextEvent();
            ++aheadCount;
        }
        event = ahead[(aheadFirst + k) % AHEAD_EVENTS].event;
        if (event.type == TapeEvent::STATE)
            return cycles;
    }
}

void TapeDeck::EndLongSlice()
{
    if (!sliceLong)
        return;
    sliceLong = false;
    machine->GetCpu().LimitSlice(uint32_t(current.length > 0 ? current.length : 1));
}

bool TapeDeck::SetMode(uint32_t time, int newMode, bool newMotor)
{
    Update(time);
    EndLongSlice();
    if (newMode != 0)
        UpdateInterrupts(total, uint8_t(~RX_FULL), 0);
    else if (mode != 0)
        countdown = 0;
    mode = newMode;
    motor = newMotor;
    return true;
}

uint32_t TapeDeck::Run(uint32_t cycles, uint8_t)
{
    total += cycles;
    sliceLong = false;
    if (!motor || userStopped || realTime || mode == 2)
        machine->SetFastMode(false);
    Update(total);
    editsAtRun = edits;
    if (mode == 0 && motor && !userStopped && source) {
        eventCycles = uint32_t(current.length > 0 ? current.length : 1);
        // Fast loading may take over from inside a slice: at every event.
        return fastLoading ? eventCycles : TellingCycles();
    }
    eventCycles = mode == 1 ? (countdown != 0 ? countdown : OUTPUT_IDLE_CYCLES) : FRAME_CYCLES;
    return eventCycles;
}

bool TapeDeck::Notify(const Message&, uint32_t)
{
    return false;
}

bool TapeDeck::Read(uint32_t address, uint32_t time, uint8_t& value, uint32_t& companion)
{
    Cpu& cpu = machine->GetCpu();
    if ((address & 0xFF0F) == 0xFE04) {
        Update(time);
        value = received;
        companion = receivedCompanion;
        UpdateInterrupts(time, uint8_t(~RX_FULL), 0);
        return false;
    }
    CpuRegisters registers;
    cpu.GetRegisters(registers);
    // An instruction fetch, not the read of the byte after an instruction
    // that ends just before `address` (PC equals the address for both).
    bool fetch = address >= 0xC000 && registers.PC == address && cpu.State().opcodeAddress == address;
    if (fetch) {
        if (fastLoading && source && headerSeen) {
            int result = -1;
            if (address == fileVectorTarget)
                result = FileVector();
            else if (address == fscVectorTarget)
                result = FscVector();
            if (result >= 0) {
                value = uint8_t(result);
                companion = 0;
                return false;
            }
        }
    } else {
        Update(time);
    }
    cpu.PeekMemory(registers.PC, address, value, companion);
    return false;
}

bool TapeDeck::Write(uint32_t address, uint32_t time, uint8_t value, uint32_t companion)
{
    Update(time);
    if ((address & 0xFF0F) == 0xFE04) {
        // The transmit side: reads go on returning the receive side's byte.
        if (mode != 1)
            return false;
        transmitByte = value;
        transmitCompanion = companion;
        countdown = BYTE_OUT_CYCLES;
        UpdateInterrupts(time, uint8_t(~(RX_FULL | TX_EMPTY)), 0);
        return true;
    }
    if (address >= 0x0212 && address <= 0x021F) {
        SetVectorByte(address, value);
        CpuRegisters registers;
        machine->GetCpu().GetRegisters(registers);
        machine->GetCpu().PokeMemory(registers.PC, address, value, companion);
    }
    return false;
}

void TapeDeck::SetVectorByte(uint32_t address, uint8_t value)
{
    uint16_t* target = nullptr;
    if (address == 0x0212 || address == 0x0213)
        target = &fileVectorTarget;
    else if (address == 0x021E || address == 0x021F)
        target = &fscVectorTarget;
    if (!target)
        return;
    // Only the trap the deck set is cleared (a target in RAM may be an
    // address trapped for something else, such as the vectors themselves).
    // The other vector's target may be the same address: it keeps its trap.
    uint16_t other = target == &fileVectorTarget ? fscVectorTarget : fileVectorTarget;
    if (TrappableTarget(*target) && *target != other)
        machine->ClearTraps(*target, 0xFFFF);
    if (address & 1)
        *target = uint16_t((*target & 0x00FF) | value << 8);
    else
        *target = uint16_t((*target & 0xFF00) | value);
    if (TrappableTarget(*target))
        machine->SetTraps(index, *target, 0xFFFF);
}

// Tapes ------------------------------------------------------------------------

std::unique_ptr<TapeSource> TapeDeck::OpenSource(const char* path, std::string* error)
{
    // A tape by its name's last extension ("game.csw.gz" is a tape), read
    // as the format its bytes say.
    const media::Format format = media::RecogniseFile(path).format;
    std::string why;
    std::unique_ptr<TapeSource> fresh;
    if (format == media::Format::Uef) {
        auto uef = std::make_unique<UefTape>();
        if (uef->Open(path))
            fresh = std::move(uef);
        else
            why = uef->Error();
    } else if (format == media::Format::Csw) {
        auto csw = std::make_unique<CswTape>();
        if (csw->Open(path))
            fresh = std::move(csw);
        else
            why = csw->Error();
    }
    if (error)
        *error = why;
    return fresh;
}

bool TapeDeck::OpenTape(const char* path)
{
    std::unique_ptr<TapeSource> fresh = OpenSource(path, &openError);
    return InsertTape(std::move(fresh), path);
}

bool TapeDeck::InsertTape(std::unique_ptr<TapeSource> fresh, const std::string& name)
{
    if (!fresh)
        return false;
    source = std::move(fresh);
    aheadCount = 0;
    ++edits;
    tapePath = name;
    catalogued = false;
    catalogue = {};
    playedCycles = 0;
    ScanFirstBlock();
    FetchEvent();
    return true;
}

// Which command loads the tape: CHAIN when the first block holds a BASIC
// program (lines of 0x0D, number, length, ... ending in 0x0D 0xFF), *RUN
// when it holds anything else, nothing when the tape has no block.
void TapeDeck::ScanFirstBlock()
{
    FastLoadCall call(*this);
    uint64_t position = source->GetPosition();
    const uint64_t played = playedCycles;
    headerSeen = ReadTapeBlock(true);
    autoloadKind = AUTOLOAD_NONE;
    if (headerSeen) {
        autoloadKind = AUTOLOAD_CHAIN;
        uint32_t line = 0;
        while (block.length > line + 4) {
            if (blockData[line] != 0x0D) {
                autoloadKind = AUTOLOAD_RUN;
                break;
            }
            // The program's end, whatever follows it.
            if ((blockData[line + 1] & 0x7F) == 0x7F)
                break;
            if (blockData[line + 3] == 0) {
                // A line of no length: no BASIC program.
                autoloadKind = AUTOLOAD_RUN;
                break;
            }
            line += blockData[line + 3];
        }
    }
    source->SetPosition(position);
    playedCycles = played;
}

void TapeDeck::EjectTape()
{
    source.reset();
    aheadCount = 0;
    ++edits;
    tapePath.clear();
    catalogued = false;
    catalogue = {};
    playedCycles = 0;
    current = TapeEvent{};
    headerSeen = false;
    autoloadKind = AUTOLOAD_NONE;
}

void TapeDeck::Rewind()
{
    if (source)
        WindTo(CatalogueBlock{});
}

void TapeDeck::WindTo(const CatalogueBlock& at)
{
    aheadCount = 0;
    ++edits;
    source->SetPosition(at.position);
    source->SetQueuedPulses(at.queue, at.queued);
    source->ClearEndReached();
    bitWindow = 0;
    nibbleWindow = 0;
    notBit = true;
    countdown = 0;
    passedEnd = false;
    playedCycles = at.cycles;
    FetchEvent();
}

bool TapeDeck::WindToFile(int file)
{
    const Catalogue& c = GetCatalogue();
    if (!source || file < 0 || file >= int(c.files.size()))
        return false;
    WindTo(c.blocks[size_t(c.files[size_t(file)].firstBlock)]);
    return true;
}

int TapeDeck::CounterBlock()
{
    const Catalogue& c = GetCatalogue();
    int at = -1;
    for (size_t i = 0; i < c.blocks.size() && c.blocks[i].cycles <= playedCycles; ++i)
        at = int(i);
    return at;
}

const TapeDeck::Catalogue& TapeDeck::GetCatalogue()
{
    if (source && !catalogued)
        ScanCatalogue();
    return catalogue;
}

void TapeDeck::ScanCatalogue()
{
    catalogued = true;
    catalogue = {};
    // Everything a block read changes, put back afterwards; the events
    // taken ahead wait meanwhile.
    const DeckPlace place = SaveDeckPlace();
    aheadCount = 0;
    const BlockHeader savedBlock = block;
    std::vector<uint8_t> savedData(blockData, blockData + sizeof blockData);

    cataloguing = true;
    source->SetPosition(0);
    source->SetQueuedPulses(nullptr, 0);
    source->ClearEndReached();
    bitWindow = 0;
    nibbleWindow = 0;
    notBit = true;
    playedCycles = 0;
    current = TapeEvent{};
    current.length = 1;
    catalogueEnd = 0;
    while (int(catalogue.blocks.size()) < MAX_CATALOGUE_BLOCKS) {
        CatalogueBlock at;
        at.cycles = playedCycles;
        at.position = source->GetPosition();
        at.queued = source->QueuedPulses(at.queue);
        // A block found only after the search went round past the end is
        // one seen already.
        const bool found = ReadTapeBlock(false);
        if (!found || passedEnd)
            break;
        at.number = block.number;
        const uint32_t length = uint32_t(block.length);
        if (catalogue.files.empty() || block.number == 0 ||
            std::strncmp(catalogue.files.back().name.c_str(), block.name, 10) != 0) {
            CatalogueFile file;
            file.name.assign(block.name, strnlen(block.name, 10));
            file.loadAddress = block.loadAddress;
            file.execAddress = block.execAddress;
            file.firstBlock = int(catalogue.blocks.size());
            catalogue.files.push_back(file);
        }
        at.file = int(catalogue.files.size()) - 1;
        catalogue.files.back().length += length;
        catalogue.blocks.push_back(at);
    }
    // The length: the sources that know it say; otherwise the scan's time
    // at the tape's end (a last search for a block goes on round past it).
    const uint64_t known = source->TapeLength();
    catalogue.lengthCycles = known ? known : catalogueEnd ? catalogueEnd : playedCycles;
    cataloguing = false;

    RestoreDeckPlace(place);
    block = savedBlock;
    std::copy(savedData.begin(), savedData.end(), blockData);
}

const char* TapeDeck::AutoloadText() const
{
    if (autoloadKind == AUTOLOAD_RUN || autoloadKind == AUTOLOAD_CHAIN)
        return AUTOLOAD_TEXTS[autoloadKind];
    return nullptr;
}

// Fast loading -----------------------------------------------------------------

TapeDeck::FastLoadCall::FastLoadCall(TapeDeck& d) : deck(d)
{
    if (deck.fastLoadDepth == 0 && !deck.cataloguing)
        deck.DropAhead();
    if (deck.fastLoadDepth++ == 0) {
        deck.eventsLeft = EVENTS_PER_CALL;
        deck.outOfEvents = false;
    }
}

TapeDeck::FastLoadCall::~FastLoadCall()
{
    if (--deck.fastLoadDepth == 0 && deck.outOfEvents && !deck.cataloguing) {
        logging::Write(logging::Category::Tape, logging::Level::Warning,
                       "ombrix: the fast loader looked through %lld tape events without finding the blocks "
                       "it needs, and gave up",
                       static_cast<long long>(EVENTS_PER_CALL));
    }
}

bool TapeDeck::FastAdvance()
{
    if (eventsLeft <= 0) {
        outOfEvents = true;
        return false;
    }
    --eventsLeft;
    playedCycles += uint64_t(current.length > 0 ? current.length : 0);
    AdvanceEvent();
    if (cataloguing && catalogueEnd == 0 && source->EndReached())
        catalogueEnd = playedCycles;
    return true;
}

int TapeDeck::ReadByte()
{
    for (int i = 0; i < 10; ++i)
        if (!FastAdvance())
            return -1;
    for (int i = 0; i < EVENTS_PER_BYTE; ++i) {
        if ((bitWindow & CARRIER) == CARRIER || (bitWindow & 3) == 1)
            return int((bitWindow >> 2) & 0xFF);
        if (!FastAdvance())
            return -1;
    }
    return -1;
}

bool TapeDeck::ReadTapeBlock(bool withData)
{
    if (!source)
        return false;
    FastLoadCall call(*this);
    auto advanceUntil = [&](auto done) {
        while (!done(bitWindow & CARRIER) && !source->EndReached() && FastAdvance()) {
        }
    };
    passedEnd = false;
    for (int tries = 0;;) {
        source->ClearEndReached();
        advanceUntil([](uint32_t w) { return w == CARRIER; });
        advanceUntil([](uint32_t w) { return w != CARRIER; });
        advanceUntil([](uint32_t w) { return w == CARRIER || w == SYNC_FRAME; });
        passedEnd = passedEnd || source->EndReached();
        if ((bitWindow & CARRIER) == SYNC_FRAME)
            break;
        // Looked through as much as a call may: as good as the tape's end
        // twice, so that a file search gives up too.
        if (eventsLeft <= 0) {
            passedEnd = true;
            return false;
        }
        if (source->EndReached() && ++tries == 2)
            return false;
    }

    Cpu& cpu = machine->GetCpu();
    CpuRegisters registers;
    cpu.GetRegisters(registers);
    const uint32_t pc = registers.PC;
    bool whole = true;
    uint16_t crc = 0;
    auto next = [&](uint32_t address) {
        int byte = ReadByte();
        whole = whole && byte >= 0;
        crc = CrcStep(crc, uint8_t(byte));
        if (!cataloguing)
            cpu.PokeMemory(pc, address, uint8_t(byte), 0);
        return uint32_t(byte & 0xFF);
    };

    std::memset(block.name, 0, sizeof block.name);
    for (uint32_t i = 0; i < 11; ++i) {
        uint32_t byte = next(WORKSPACE_NAME + i);
        if (i < 10)
            block.name[i] = char(byte);
        if (byte == 0)
            break;
    }
    // The header's own CRC, high byte first, covers everything before it.
    uint32_t header[19];
    uint16_t headerCrc = 0;
    for (uint32_t i = 0; i < 19; ++i) {
        if (i == 17)
            headerCrc = crc;
        header[i] = next(WORKSPACE_HEADER + i);
    }
    block.crcsMatch = whole && headerCrc == (header[17] << 8 | header[18]);
    block.loadAddress = header[0] | header[1] << 8 | header[2] << 16 | header[3] << 24;
    block.execAddress = header[4] | header[5] << 8 | header[6] << 16 | header[7] << 24;
    block.number = uint16_t(header[8] | header[9] << 8);
    uint32_t length = header[10] | header[11] << 8;
    block.flag = uint8_t(header[12]);
    if (!cataloguing)
        cpu.PokeMemory(pc, WORKSPACE_FLAG_AGAIN, block.flag, 0);

    // A block longer than the buffer is read to its end; only its first 256
    // bytes are kept.
    block.length = uint16_t(length > 256 ? 256 : length);
    if (withData) {
        uint16_t dataCrc = 0;
        for (uint32_t i = 0; i < length && whole; ++i) {
            int byte = ReadByte();
            whole = byte >= 0;
            dataCrc = CrcStep(dataCrc, uint8_t(byte));
            if (i < 256) {
                blockData[i] = uint8_t(byte);
                blockCompanions[i] = 0;
            }
        }
        // A block with data ends in the data's CRC, high byte first.
        if (length > 0 && whole) {
            const int high = ReadByte(), low = ReadByte();
            block.crcsMatch = block.crcsMatch && high >= 0 && low >= 0 && dataCrc == (high << 8 | low);
        }
    }
    passedEnd = passedEnd || source->EndReached();
    return whole;
}

// Reads blocks until the first block (number 0) of a file named `name` (any
// file for ""), going at most twice past the tape's end. A block whose CRC
// fails ends the search: the operating system's own loader is to meet it.
bool TapeDeck::FindFile(const char* name, bool* faulty)
{
    if (faulty)
        *faulty = false;
    if (!source)
        return false;
    FastLoadCall call(*this);
    source->ClearEndReached();
    auto read = [&] {
        const bool found = ReadTapeBlock(true);
        if (found && !block.crcsMatch && faulty)
            *faulty = true;
        return found;
    };
    for (int ends = 0;;) {
        bool found = read();
        bool ended = passedEnd;
        while (found && block.number != 0 && !ended && !(faulty && *faulty)) {
            found = read();
            ended = passedEnd;
        }
        if (faulty && *faulty)
            return false;
        if (ended) {
            if (++ends == 2)
                return false;
            source->ClearEndReached();
        }
        if (!found || block.number != 0)
            continue;
        if (name[0] == 0)
            return true;
        if (std::strlen(block.name) == std::strlen(name)) {
            bool same = true;
            for (size_t i = 0; name[i] && same; ++i)
                same = std::toupper(uint8_t(name[i])) == std::toupper(uint8_t(block.name[i]));
            if (same)
                return true;
        }
    }
}

// A file name as a command gives it: up to a zero, carriage return or space,
// at most 10 characters; in double quotes up to the closing quote; "|M" is a
// carriage return, a bar before anything else stays with it.
void TapeDeck::ReadName(uint32_t address, char name[11])
{
    Cpu& cpu = machine->GetCpu();
    CpuRegisters registers;
    cpu.GetRegisters(registers);
    auto byteAt = [&](uint32_t a) {
        uint8_t byte = 0;
        cpu.PeekMemoryByte(registers.PC, a & 0xFFFF, byte);
        return byte;
    };
    bool quoted = byteAt(address) == '"';
    if (quoted)
        ++address;
    int n = 0;
    while (n < 10) {
        uint8_t byte = byteAt(address++);
        if (byte == 0 || byte == 0x0D || byte == ' ' || (quoted && byte == '"'))
            break;
        if (byte == '|') {
            uint8_t next = byteAt(address++);
            if (next == 'M') {
                name[n++] = 0x0D;
                continue;
            }
            name[n++] = '|';
            if (n == 10)
                break;
            byte = next;
        }
        name[n++] = char(byte);
    }
    name[n] = 0;
}

// Copies the current block's data and the file's further blocks to
// `destination`; false when the tape ends before the last block, or when a
// block fails its CRC (`faulty`), which is not copied.
bool TapeDeck::CopyFile(uint32_t destination, bool& faulty)
{
    Cpu& cpu = machine->GetCpu();
    CpuRegisters registers;
    cpu.GetRegisters(registers);
    faulty = false;
    for (;;) {
        for (uint32_t i = 0; i < block.length; ++i)
            cpu.PokeMemory(registers.PC, destination++ & 0xFFFF, blockData[i], 0);
        if (block.flag & 0x80)
            return true;
        // The tape ran out before the last block (a search past the end
        // would find the file's first block again).
        if (!ReadTapeBlock(true) || passedEnd)
            return false;
        if (!block.crcsMatch) {
            faulty = true;
            return false;
        }
    }
}

// A block that fails its CRC is not loaded fast: the tape goes back to
// where the call found it and the operating system's own routine runs, so
// that it meets the fault and reports it as on the machine.
int TapeDeck::HandOverFaultyBlock(const DeckPlace& start)
{
    logging::Write(logging::Category::Tape, logging::Level::Detail,
                   "block %u of \"%s\" fails its CRC: the operating system loads the file", unsigned(block.number),
                   block.name);
    RestoreDeckPlace(start);
    return -1;
}

TapeDeck::DeckPlace TapeDeck::SaveDeckPlace()
{
    DeckPlace place;
    place.source = Place();
    place.ahead = aheadCount;
    place.current = current;
    place.bitWindow = bitWindow;
    place.countdown = countdown;
    place.nibbleWindow = nibbleWindow;
    place.playedCycles = playedCycles;
    place.notBit = notBit;
    place.passedEnd = passedEnd;
    return place;
}

void TapeDeck::RestoreDeckPlace(const DeckPlace& place)
{
    ++edits;
    PutPlace(place.source);
    source->ClearEndReached();
    aheadCount = place.ahead;
    current = place.current;
    bitWindow = place.bitWindow;
    countdown = place.countdown;
    nibbleWindow = place.nibbleWindow;
    playedCycles = place.playedCycles;
    notBit = place.notBit;
    passedEnd = place.passedEnd;
}

// The file vector, called with A and a parameter block at X + 256 Y: name
// address, load address, execution address (byte 6 non-zero: load at the
// file's own address). Loads the file and returns A = 1, or A = 0 when it
// is not on the tape or the tape ends inside it. Every other call (A = 0
// save, 1-7 catalogue and delete) goes to the operating system.
int TapeDeck::FileVector()
{
    FastLoadCall call(*this);
    Cpu& cpu = machine->GetCpu();
    CpuRegisters registers;
    cpu.GetRegisters(registers);
    const uint32_t pc = registers.PC;
    cpu.PokeMemory(pc, 0x00F2, registers.X, registers.xCompanion);
    cpu.PokeMemory(pc, 0x00F3, registers.Y, registers.yCompanion);
    cpu.PokeMemory(pc, 0x02EE, registers.X, registers.xCompanion);
    cpu.PokeMemory(pc, 0x02EF, registers.Y, registers.yCompanion);

    const uint32_t parameters = registers.X + 256u * registers.Y;
    uint8_t bytes[10];
    for (uint32_t i = 0; i < 10; ++i)
        cpu.PeekMemoryByte(pc, (parameters + i) & 0xFFFF, bytes[i]);
    char name[11];
    ReadName(bytes[0] | bytes[1] << 8, name);
    // Only a load (A = 0xFF) is done here: the other calls (save, the
    // catalogue reads and writes, delete) must not load the file over the
    // parameter block's address.
    if (registers.A != 0xFF)
        return -1;

    const DeckPlace start = SaveDeckPlace();
    bool faulty = false;
    bool loaded = FindFile(name, &faulty);
    if (loaded) {
        uint32_t destination = bytes[6] != 0 ? block.loadAddress : uint32_t(bytes[2] | bytes[3] << 8);
        loaded = CopyFile(destination, faulty);
    }
    if (faulty)
        return HandOverFaultyBlock(start);
    cpu.GetRegisters(registers);
    registers.A = loaded ? 1 : 0;
    cpu.SetRegisters(registers);
    return 0x60;
}

// The filing-system control vector: *RUN (A = 2, or 4 for */) of the file
// named at X + 256 Y loads it at its own address and continues at its
// execution address; a protected file (flag bit 0) through 0xE544 with
// A = 200, X = 3, Y = 0, as the operating system does. Everything else, and
// a file not found or cut short, goes to the operating system.
int TapeDeck::FscVector()
{
    FastLoadCall call(*this);
    Cpu& cpu = machine->GetCpu();
    CpuRegisters registers;
    cpu.GetRegisters(registers);
    logging::Write(logging::Category::Tape, logging::Level::Detail, "OSFSC %02x", registers.A);
    if (registers.A != 2 && registers.A != 4)
        return -1;
    char name[11];
    ReadName(registers.X + 256u * registers.Y, name);
    const DeckPlace start = SaveDeckPlace();
    bool faulty = false;
    const bool loaded = FindFile(name, &faulty) && CopyFile(block.loadAddress, faulty);
    if (faulty)
        return HandOverFaultyBlock(start);
    if (!loaded)
        return -1;
    uint32_t exec = block.execAddress - 1;
    cpu.PushStack(uint8_t(exec >> 8), 0);
    cpu.PushStack(uint8_t(exec), 0);
    if (block.flag & 0x01) {
        cpu.GetRegisters(registers);
        registers.A = 200;
        registers.X = 3;
        registers.Y = 0;
        cpu.SetRegisters(registers);
        cpu.PushStack(0xE5, 0);
        cpu.PushStack(0x43, 0);
    }
    return 0x60;
}

// Saved state -------------------------------------------------------------------

void TapeDeck::SaveState(StateWriter& out)
{
    // How far the last update stands from the deck's clock (an access in
    // the cycles the processor ran ahead comes after it).
    out.Put32(lastTime - total);
    out.Put8(uint32_t(mode));
    out.Put8(motor);
    out.Put8(notBit);
    out.Put32(bitWindow);
    out.Put64(nibbleWindow);
    out.Put32(countdown);
    out.Put32(uint32_t(current.length));
    out.Put8(current.value);
    out.Put32(current.extra);
    // A state chunk in progress has been applied already: it counts as a
    // pulse of its length.
    out.Put8(current.type == TapeEvent::BIT ? TapeEvent::BIT : TapeEvent::PULSE);
    out.Put16(fileVectorTarget);
    out.Put16(fscVectorTarget);
    out.Put8(headerSeen);
    out.Put8(uint32_t(autoloadKind));
    out.Put8(source != nullptr);
    if (source) {
        // A UEF tape's base frequency (in millihertz) and phase, in force
        // at the position: before the events taken ahead.
        const SourcePlace place = aheadCount != 0 ? ahead[aheadFirst].before : Place();
        const bool uef = dynamic_cast<UefTape*>(source.get()) != nullptr;
        out.Put32(uef ? uint32_t(place.frequency * 1000.0 + 0.5) : 0);
        out.Put16(uef ? place.phase : 0);
        out.Put64(place.position);
        out.Put8(uint32_t(place.queued));
        for (int i = 0; i < place.queued; ++i) {
            out.Put8(place.queue[i].level);
            out.Put16(place.queue[i].phase);
            out.Put32(place.queue[i].length);
        }
    }
}

bool TapeDeck::LoadState(StateReader& in, std::unique_ptr<TapeSource> tape, const std::string& path)
{
    uint32_t sinceClock = in.Get32();
    int newMode = int(in.Get8());
    bool newMotor = in.GetBool();
    bool newNotBit = in.GetBool();
    uint32_t newBitWindow = in.Get32();
    uint64_t newNibbleWindow = in.Get64();
    uint32_t newCountdown = in.Get32();
    TapeEvent event;
    event.length = int32_t(in.Get32());
    event.value = uint8_t(in.Get8());
    event.extra = in.Get32();
    event.type = in.Get8();
    uint16_t fileTarget = uint16_t(in.Get16());
    uint16_t fscTarget = uint16_t(in.Get16());
    bool newHeaderSeen = in.GetBool();
    int newAutoload = int(in.Get8());
    bool hadTape = in.GetBool();
    uint64_t position = 0;
    TapePulse pulses[4];
    int queuedPulses = 0;
    uint32_t millihertz = 0, phase = 0;
    if (hadTape) {
        millihertz = in.Get32();
        phase = in.Get16();
        position = in.Get64();
        queuedPulses = int(in.Get8());
        for (int i = 0; i < queuedPulses && i < 4; ++i) {
            pulses[i].level = in.Get8();
            pulses[i].phase = uint16_t(in.Get16());
            pulses[i].length = in.Get32();
        }
    }
    if (hadTape && millihertz != 0 && !UsableTapeFrequency(millihertz / 1000.0))
        return false;
    if (!in.Whole() || newMode > 2 || event.type > TapeEvent::BIT || newAutoload > AUTOLOAD_NONE ||
        queuedPulses > 4 || event.length < 0 || (hadTape && event.length < 1))
        return false;

    lastTime = total + sinceClock;
    ++edits;
    mode = newMode;
    motor = newMotor;
    notBit = newNotBit;
    bitWindow = newBitWindow;
    nibbleWindow = newNibbleWindow;
    countdown = newCountdown;
    SetVectorByte(0x0212, uint8_t(fileTarget));
    SetVectorByte(0x0213, uint8_t(fileTarget >> 8));
    SetVectorByte(0x021E, uint8_t(fscTarget));
    SetVectorByte(0x021F, uint8_t(fscTarget >> 8));
    if (tape && hadTape) {
        source = std::move(tape);
        aheadCount = 0;
        tapePath = path;
        if (auto* uef = dynamic_cast<UefTape*>(source.get()); uef && millihertz != 0)
            uef->SetBaseFrequency(millihertz / 1000.0, uint16_t(phase));
        source->SetPosition(position);
        source->SetQueuedPulses(pulses, queuedPulses);
        current = event;
        headerSeen = newHeaderSeen;
        autoloadKind = newAutoload;
    }
    return true;
}
