// A large network's channel list made up for the benchmarks: realistic names,
// user counts (most channels small, a few big) and topics, some with colour
// and bold codes. The same seed gives the same list.
#pragma once

#include <QByteArray>
#include <QList>

#include <random>

struct TSampleChannel
{
    QByteArray Name;
    int Users = 0;
    QByteArray Topic; // with control codes
};

// Draws every value from one mt19937 in a fixed order. The trailing index makes each name
// distinct, since no word holds a digit: i = 18 gets the double prefix (18 % 9 == 0) and, with the
// words rust and qt, becomes ##rust-qt18.
inline QList<TSampleChannel> SampleChannelList(int count, unsigned seed = 11)
{
    static const char *const words[] = {
        "linux", "debian", "python", "chat", "music", "games", "help", "dev", "rust", "qt", "news", "anime",
        "football", "coffee", "retro", "art", "books", "science", "space", "radio", "cooking", "travel", "ubuntu",
        "security", "math", "photo", "cats", "lobby", "offtopic", "support", "español", "deutsch", "français",
        "österreich", "café", "chess", "go", "crypto", "kernel", "vim", "emacs", "arch", "gentoo", "bsd"};
    constexpr int wordCount = int(sizeof(words) / sizeof(words[0]));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> word(0, wordCount - 1);
    std::uniform_int_distribution<int> coin(0, 99);
    // A rate of 0.08 gives a mean of 12.5 before int truncates it, so most channels stay small.
    std::exponential_distribution<double> size(0.08);
    QList<TSampleChannel> list;
    list.reserve(count);
    for (int i = 0; i < count; ++i) {
        TSampleChannel c;
        c.Name = QByteArray(i % 9 == 0 ? "##" : "#") + words[word(random)];
        if (coin(random) < 60)
            c.Name += QByteArray("-") + words[word(random)];
        c.Name += QByteArray::number(i);
        // One draw in 100 (coin == 0) adds 500 plus 20 times a second coin, from 500 to 2,480
        // extra users; a second coin of 37 adds 1,240.
        c.Users = 1 + int(size(random)) + (coin(random) == 0 ? 500 + coin(random) * 20 : 0);
        const int topicKind = coin(random);
        // Of 100 channels, 15 get no topic, 30 a welcome line with colour and bold codes, and 55 a
        // plain one.
        if (topicKind < 15) {
            // no topic
        } else if (topicKind < 45) {
            c.Topic = QByteArray("\x03") + QByteArray::number(coin(random) % 16) + ",1Welcome to " + c.Name
                + "\x03 | \x02rules\x02: be nice | https://example.org/" + words[word(random)];
        } else {
            c.Topic = QByteArray("All about ") + words[word(random)] + " and " + words[word(random)]
                + ", ask your question and wait. Logs at https://logs.example.net/" + QByteArray::number(i);
        }
        list.push_back(std::move(c));
    }
    return list;
}
