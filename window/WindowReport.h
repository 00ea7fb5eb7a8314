#pragma once
// Testing switches that let a script or a test see what the window shows
// without reading pixels:
//   VNT_REPORT=<file>  after every answer and status change, the file holds
//                      the query, the status line, the folder filter, the
//                      index size, whether a scan runs, and every row as
//                      the model shows it;
//   VNT_SHOT=<file>    once the index holds entries and an answer is on
//                      display, a picture of the window is saved there (PNG)
//                      and one line on standard output says so.
class SearchWindowController;

namespace WindowReport {

void stateChanged(const SearchWindowController& controller);
void answerShown(const SearchWindowController& controller);

}  // namespace WindowReport
