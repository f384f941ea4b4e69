#pragma once
// An extension's mailbox recordings and picture on the web pages: the
// paths and links the page templates insert ("wavfile", "wavlink",
// "picfile", "piclink"), the files the web server plays back, deleting a
// recording or the picture, and the upload form that stores recordings and
// chooses the active greeting. Recording names: "personal" followed by a
// number (a personal greeting), "name", "ringback" and "picture". Every
// operation is for extensions only: other accounts get empty results and
// change nothing.
// Thread-safety: control half, ctrl_run_mutex held.

#include "foundation/str.h"

namespace vantrel {

// "recordings/" and the picture's file name, the part of the `picture`
// setting after "http://{x-pre-http}/images/"; empty when the setting has
// no such prefix or the rest is not a bare file name (no "/", no "..",
// not empty).
str picture_file(int account);
// The whole file of a personal greeting (listed or not), the recorded name
// or the ringback file; empty for other names and unreadable files.
str greeting_file_content(int account, str const& name);

// The template commands; `page` is the page being built (its links point
// back to it). The path when the file exists, else empty; a personal
// greeting counts only when its number is listed in `personal_greetings`.
str ssi_wavfile(int account, str const& name, str const& page);
// The play and delete links of that recording (values escaped).
str ssi_wavlink(int account, str const& name, str const& page);
// The picture's path, for the name "picture" when the file exists.
str ssi_picfile(int account, str const& name, str const& page);
// The delete link of the picture.
str ssi_piclink(int account, str const& name, str const& page);

// The form actions "deletewav" and "deletepic": removes the recording or
// the picture and updates the settings.
void delete_greeting_file(int account, str const& name);
// One field of the "editfiles" form: a WAV upload stored ("personalN",
// "name", "ringback"; anything but WAV data is dropped), or the active
// greeting chosen ("greeting": 0, 1 to 5, 9).
void edit_greeting_files(int account, str const& field, str const& value);

}  // namespace vantrel
