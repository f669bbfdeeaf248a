/*
 * Checks that a ScriptedDialogs object becomes the global dialogs while it lives and restores the
 * previous ones when destroyed. It also checks that scripted answers are used in order, that
 * unscripted requests wait, and that every request is recorded. The second test shows deferred
 * mode holding answers until deliver is called.
 */
#include "platform/Dialogs.h"
#include "platform/QtDialogs.h"
#include "platform/ScriptedDialogs.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ScriptedDialogs, AnswersFromTheScriptAndRestoresTheQtDialogs)
{
    Dialogs* before = GetDialogs();
    // Outside any script the global dialogs are the Qt ones, and the test expects them back at the
    // end.
    EXPECT_NE(dynamic_cast<QtDialogs*>(before), nullptr);
    std::vector<std::pair<int, QString>> answers;
    const auto record = [&answers](int code, const QString& path) { answers.emplace_back(code, path); };
    {
        ScriptedDialogs dialogs;
        EXPECT_EQ(GetDialogs(), &dialogs);
        dialogs.scriptFile(Dialogs::OK, QStringLiteral("/music/a.mp3"));
        dialogs.scriptFile(Dialogs::Cancel, QStringLiteral("/ignored"));
        Dialogs::FileRequest request;
        request.title = QStringLiteral("Open");
        request.types = {QStringLiteral("mp3")};
        GetDialogs()->chooseOpenFile(nullptr, request, record);
        // The scripted answers are used in order: the open request takes OK and this save request
        // takes Cancel.
        GetDialogs()->chooseSaveFile(nullptr, {}, record);
        // Nothing scripted: the request waits for an answer.
        GetDialogs()->chooseFolder(nullptr, {}, record);
        ASSERT_EQ(answers.size(), 2u);
        EXPECT_EQ(answers[0], std::make_pair(1, QStringLiteral("/music/a.mp3")));
        // A cancelled panel hands over no path.
        EXPECT_EQ(answers[1], std::make_pair(0, QString()));
        EXPECT_EQ(dialogs.pendingCount(), 1);
        // A waiting request is answered by hand; answerFile returns false once nothing waits.
        EXPECT_TRUE(dialogs.answerFile(Dialogs::OK, QStringLiteral("/results")));
        ASSERT_EQ(answers.size(), 3u);
        EXPECT_EQ(answers[2], std::make_pair(1, QStringLiteral("/results")));
        EXPECT_FALSE(dialogs.answerFile(Dialogs::OK));

        // Every request is recorded, answered or not, with its kind and its parameters.
        ASSERT_EQ(dialogs.requests().size(), 3u);
        EXPECT_EQ(dialogs.requests()[0].kind, ScriptedDialogs::OpenFile);
        EXPECT_EQ(dialogs.requests()[0].file.title, QStringLiteral("Open"));
        EXPECT_EQ(dialogs.requests()[1].kind, ScriptedDialogs::SaveFile);
        EXPECT_EQ(dialogs.requests()[2].kind, ScriptedDialogs::Folder);
    }
    EXPECT_EQ(GetDialogs(), before);
}

TEST(ScriptedDialogs, DeferredAnswersComeAfterTheCall)
{
    ScriptedDialogs dialogs;
    dialogs.setDeferred(true);
    dialogs.scriptAlert(Dialogs::FirstButton);
    std::vector<int> codes;
    Dialogs::AlertRequest request;
    request.text = QStringLiteral("Replace?");
    request.buttons = {QStringLiteral("Replace"), QStringLiteral("Cancel")};
    GetDialogs()->askReplace(nullptr, request, [&codes](int code) { codes.push_back(code); });
    EXPECT_TRUE(codes.empty());
    EXPECT_TRUE(dialogs.deliver());
    // FirstButton reaches the callback as code 1000.
    EXPECT_EQ(codes, std::vector<int>{1000});
    // An empty script answers Cancel.
    GetDialogs()->askReplace(nullptr, request, [&codes](int code) { codes.push_back(code); });
    EXPECT_TRUE(dialogs.deliver());
    EXPECT_EQ(codes, (std::vector<int>{1000, 0}));
    // With nothing queued, deliver returns false.
    EXPECT_FALSE(dialogs.deliver());
    ASSERT_FALSE(dialogs.requests().empty());
    EXPECT_EQ(dialogs.requests().back().alert.buttons.size(), 2);
}

} // namespace
