/*
 * Routes every alert through one replaceable handler kept in a function-local static, which starts
 * as a writer to standard error.
 */
#include "engine/MessageBox.h"

#include "engine/StringConv.h"

#include <cstdio>

namespace {

void DefaultHandler(const std::wstring& text)
{
    std::fprintf(stderr, "%s\n", WStringToUtf8(text).c_str());
}

MessageBoxHandler& Handler()
{
    static MessageBoxHandler handler = DefaultHandler;
    return handler;
}

} // namespace

void ShowMessageBox(const std::wstring& text)
{
    Handler()(text);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler)
{
    MessageBoxHandler previous = Handler();
    // An empty handler is never stored, so ShowMessageBox always has one to call.
    Handler() = handler ? std::move(handler) : MessageBoxHandler(DefaultHandler);
    return previous;
}
