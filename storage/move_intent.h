// The move journal: what a move between two directories is about to do,
// kept in the EEPROM as a pair of checked copies (base/stored_record.h) while
// the card's two directory sectors change. A power cut between those writes
// leaves the journal pending; the next mount of the same volume finishes the
// move from it (storage/ff.cpp).
#pragma once
#include <stdint.h>

struct MoveIntent {
    uint32_t pending;         // MOVE_PENDING while a move is under way, else 0
    uint32_t volume_serial;   // the volume the sectors below belong to: its serial,
    uint32_t volume_base;     //   first sector
    uint32_t volume_sectors;  //   and size
    uint32_t old_sect;        // sector of the entry that goes
    uint32_t new_sect;        // sector of the entry that comes
    uint32_t dotdot_sect;     // a moved directory's first sector, holding its ".." (0: a file)
    uint32_t new_parent;      // the cluster that ".." names after the move (0: the root)
    uint8_t old_index;        // entry numbers within those sectors (0 to 15)
    uint8_t new_index;
    uint8_t unused[2];
    uint8_t old_name[12];     // the entry's 11 name bytes before the move, then a zero
    uint8_t entry[32];        // the new entry, byte for byte
};

enum : uint32_t { MOVE_PENDING = 1 };

// Reads the journal from the EEPROM. True, with *out filled, when a move is
// pending.
bool move_intent_load(MoveIntent *out);
// Stores a pending move (0) or returns the EEPROM's status. Only the words
// that differ from the copy it replaces are programmed.
uint32_t move_intent_store(const MoveIntent &intent);
// Marks the journal empty (0) or returns the EEPROM's status.
uint32_t move_intent_clear(void);
