#include "storage/move_intent.h"

#include "base/eeprom_map.h"
#include "base/stored_record.h"

static_assert(sizeof(MoveIntent) % 4 == 0 && sizeof(MoveIntent) <= EEPROM_INTENT_MAX_BYTES,
              "the journal fits its place in the EEPROM");

static constexpr StoredRecordPlace kPlace = {
    {EEPROM_INTENT_COPY0, EEPROM_INTENT_COPY1}, sizeof(MoveIntent), STORED_KIND_MOVE_INTENT};

// The empty journal is all zeros: the copy that holds it keeps its words from
// one move to the next, so marking it empty again programs only the trailer's
// revision and check word.
static const MoveIntent kNoMove = {};

// Which copy holds the newest revision, as the last load or store left it.
static StoredCursor cursor;
static bool cursor_known;

bool move_intent_load(MoveIntent *out) {
    const StoredLoad load = stored_record_load(kPlace, out, &cursor);
    cursor_known = true;
    return load.found && out->pending == MOVE_PENDING;
}

static uint32_t store(const MoveIntent &record) {
    if (!cursor_known) {
        MoveIntent held;
        (void)move_intent_load(&held);
    }
    return stored_record_save(kPlace, &record, &cursor);
}

uint32_t move_intent_store(const MoveIntent &intent) { return store(intent); }

uint32_t move_intent_clear(void) { return store(kNoMove); }
