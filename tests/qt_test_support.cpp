#include "qt_test_support.h"

#include "platform/message_box.h"

namespace {
std::vector<TCapturedMessage> g_messages;
QMessageBox::StandardButton g_answer = QMessageBox::Ok;
} // namespace

void InstallMessageCapture()
{
    SetMessageHook([](const TMessageRequest& r) {
        g_messages.push_back({r.text, r.caption});
        return g_answer;
    });
}

std::vector<TCapturedMessage> TakeMessages()
{
    std::vector<TCapturedMessage> out;
    out.swap(g_messages);
    return out;
}

void SetMessageAnswer(QMessageBox::StandardButton answer) { g_answer = answer; }
