// One complete sample: pump-on wait, housekeeping, nine electrode readings,
// temperature and pH, the record appended to the data file and echoed or
// kept in snapshot.txt, the battery check.
#pragma once

void get_sample(int txFlg);
// Sends the record kept in snapshot.txt, then takes a new sample into it.
void sendlast_takesample(void);
