// The application's version and the maker's web site, both fixed by the
// build (see the top-level CMakeLists.txt).
#pragma once

#include <QString>

// The four numbers of the version: major, minor, release, build.
struct TVersionNumbers
{
    unsigned Major = 0;
    unsigned Minor = 0;
    unsigned Release = 0;
    unsigned Build = 0;
};
TVersionNumbers ApplicationVersionNumbers();

// The version text "%u.%u.%u.%u" (major, minor, release, build): what the
// about box, the update check, the CTCP VERSION answer and the exception
// report show.
QString ApplicationVersionText();

// The maker's web site without a trailing "/", for example
// "http://www.example.org". Every request and page is a path below it.
QString MakerWebSite();
// Points the web site elsewhere (tests and benchmarks use a local server);
// an empty address goes back to the build's.
void SetMakerWebSite(const QString &address);
