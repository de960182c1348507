// The unit tests' application object. The stopwatch's display tick is armed on
// the thread's event loop, which needs one. Only the ticker's tests run the
// loop; elsewhere no tick is delivered and a test calls the tick's handler
// itself.

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

namespace {

class CoreApplication : public ::testing::Environment {
public:
    void SetUp() override { application_ = std::make_unique<QCoreApplication>(argc_, argv_); }
    void TearDown() override { application_.reset(); }

private:
    int argc_ = 1;
    char name_[11] = "unit_tests";
    char *argv_[2] = {name_, nullptr};
    std::unique_ptr<QCoreApplication> application_;
};

[[maybe_unused]] ::testing::Environment *const registered =
    ::testing::AddGlobalTestEnvironment(new CoreApplication);

} // namespace
