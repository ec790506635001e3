// What the on-screen display and the decoder control share of the stored stream URLs: the text
// of a window without a stream and the source address of each window. It lives in the display
// library, which the control library builds on.
#pragma once

// The URL text of a slot or window that shows no stream.
constexpr char kUnusedWindow[] = "unused_window";

// Fills uiWinNum (32 for a tour list) texts of 200 bytes with the address found in each stored
// URL (each entry one whole line of the file), or "unused_window" (also for a line longer than
// the settings keep); 0, or -1 when the file is missing or ends early. capacity is the
// number of texts the list holds (0: uiWinNum); no more are ever written.
int iGetIPAddress(unsigned int uiWinNum, unsigned char* ucIPList, unsigned char chnNum,
                  unsigned char lunxun, unsigned int capacity = 0);
// Replaces a text by the first dotted address in it: 1, or 0 (text unchanged) when none.
int iSearchIP(unsigned char* ucTemp);
