// Ending the data entry in progress.
#pragma once

// Clears the published input text (LW9060..9075) and the keypad placement
// bits, cancels the text cursor, takes the pinyin permission away, forgets
// the pending input message and ends the pinyin spelling. The entry's own
// register is not written. Main thread only.
void finishInput();
