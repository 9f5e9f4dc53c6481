// The window tests' fixture for the Windows build: the same private X session,
// with the .exe started under Wine in a private prefix and its window found by title

#ifndef HALVERNOOK_WINE_FIXTURE_H
#define HALVERNOOK_WINE_FIXTURE_H

#include "window_fixture.h"
#include "wine.h"

#include <string>

namespace e2e
{

class WineWindowTest : public WindowTest
{
  protected:
    static std::string prefix;
    static bool wineReady;
    static std::string wineError;

    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void StartProgramUnderTest() override;
};

}  // namespace e2e

#endif  // HALVERNOOK_WINE_FIXTURE_H
