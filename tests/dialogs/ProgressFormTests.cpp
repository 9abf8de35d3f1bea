// The shared progress dialog: its parts, Cancel and the animation's end.
#include "ProgressFormUnit.h"

#include "KeltCompUnit.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

TEST(ProgressForm, PartsAndCancel)
{
    TProgressForm form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Progress"));
    EXPECT_TRUE(form.TaskLabel->font().bold());
    EXPECT_TRUE(form.DescriptionLabel->wordWrap());
    EXPECT_EQ(form.ProgressBar->geometry(), QRect(20, 64, 300, 12));
    EXPECT_EQ(form.ProgressBar->minimum(), 0);
    EXPECT_EQ(form.ProgressBar->maximum(), 100);
    EXPECT_EQ(form.ProgressBar->value(), 0);
    EXPECT_EQ(form.CancelButton->text(), QStringLiteral("&Cancel"));
    EXPECT_FALSE(form.windowFlags() & Qt::WindowCloseButtonHint);

    int cancelled = 0;
    bool visibleInCallback = true;
    form.SetOnCancel([&] {
        ++cancelled;
        visibleInCallback = form.isVisible();
    });
    form.show();
    form.ProgressBar->SetMarquee(true);
    ASSERT_TRUE(form.ProgressBar->Animating());
    QTest::mouseClick(form.CancelButton, Qt::LeftButton);
    EXPECT_EQ(cancelled, 1);
    EXPECT_FALSE(visibleInCallback); // closed before the task's steps run
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), int(QDialog::Rejected));
    EXPECT_FALSE(form.ProgressBar->Animating()); // closing stops the animation

    // Reused: shown again, closed by the task itself, the animation stops too.
    form.SetOnCancel({});
    form.show();
    form.ProgressBar->SetMarquee(true);
    form.accept();
    EXPECT_FALSE(form.ProgressBar->Animating());
    EXPECT_EQ(cancelled, 1);
}
