// Location from gpsd, read without blocking once per frame.
#include "platform/location.h"
#include "platform/log.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <gps.h>

namespace orvel {

namespace {

constexpr int kMaxReportsPerPoll = 64; // bounded work per frame even when gpsd floods

// Owns one gpsd connection, with open_ telling whether data_ refers to a live one. Start opens it
// and asks for reports, Poll drains those that have arrived, and TakeFix turns usable ones into
// fix_. A lost connection is not retried: the status stays Failed until Start is called again.
class GpsdLocationService final : public LocationService {
  public:
    GpsdLocationService(std::string host, std::string port)
        : host_(std::move(host)), port_(std::move(port)) {}
    ~GpsdLocationService() override { Close(); }
    // The destructor closes the connection, so a copy would close the same one twice.
    GpsdLocationService(const GpsdLocationService&) = delete;
    GpsdLocationService& operator=(const GpsdLocationService&) = delete;

    void Start() override {
        // A second Start must release the old connection before data_ is overwritten, or its
        // socket would leak.
        Close();
        data_ = gps_data_t{};
        if (gps_open(host_.c_str(), port_.c_str(), &data_) != 0) {
            LogError("location: cannot reach gpsd at " + host_ + ":" + port_ + ": " + gps_errstr(errno));
            status_ = LocationStatus::Failed;
            return;
        }
        // Set before the watch request so that Close() really closes the connection if the request
        // is refused.
        open_ = true;
        if (gps_stream(&data_, WATCH_ENABLE | WATCH_JSON, nullptr) != 0) {
            LogError("location: gpsd at " + host_ + ":" + port_ + " refused the watch request");
            Close();
            status_ = LocationStatus::Failed;
            return;
        }
        status_ = LocationStatus::Initialising;
    }

    void Stop() override {
        Close();
        status_ = LocationStatus::Stopped;
    }

    void Poll() override {
        if (!open_) return;
        // The zero timeout makes gps_waiting return at once when nothing has arrived. Reports
        // beyond the bound wait for the next Poll.
        for (int i = 0; i < kMaxReportsPerPoll && gps_waiting(&data_, 0); ++i) {
            if (gps_read(&data_, nullptr, 0) < 0) {
                LogError("location: lost the connection to gpsd at " + host_ + ":" + port_);
                Close();
                status_ = LocationStatus::Failed;
                return;
            }
            TakeFix();
        }
    }

    LocationStatus Status() const override { return status_; }
    LocationFix LastFix() const override { return fix_; }

  private:
    void TakeFix() {
        // Reports without a 2D or 3D fix are ignored, so a fix lost later leaves the status
        // Running with the last position.
        if ((data_.set & MODE_SET) == 0 || data_.fix.mode < MODE_2D) return;
        const double lat = data_.fix.latitude;
        const double lon = data_.fix.longitude;
        if (!std::isfinite(lat) || !std::isfinite(lon) || std::fabs(lat) > 90 || std::fabs(lon) > 180) return;
        fix_.latitude = static_cast<float>(lat);
        fix_.longitude = static_cast<float>(lon);
        // A 2D fix has no usable altitude; NAN sends it through the same check as an unknown 3D
        // altitude, and both end as 0.
        const double alt = data_.fix.mode >= MODE_3D ? data_.fix.altMSL : NAN;
        fix_.altitude = std::isfinite(alt) ? static_cast<float>(alt) : 0.0f;
        // Joins whole seconds and nanoseconds: 100 s and 500000000 ns give 100.5.
        fix_.timestamp =
            static_cast<double>(data_.fix.time.tv_sec) + static_cast<double>(data_.fix.time.tv_nsec) * 1e-9;
        status_ = LocationStatus::Running;
    }

    // Does nothing when already closed. It leaves status_ to the caller and keeps fix_, so the
    // last position outlives the connection.
    void Close() {
        if (!open_) return;
        gps_stream(&data_, WATCH_DISABLE, nullptr);
        gps_close(&data_);
        open_ = false;
    }

    std::string host_;
    std::string port_;
    gps_data_t data_{};
    bool open_ = false;
    LocationStatus status_ = LocationStatus::Stopped;
    LocationFix fix_{};
};

} // namespace

std::unique_ptr<LocationService> MakeGpsdLocationService(std::string host, std::string port) {
    return std::make_unique<GpsdLocationService>(std::move(host), std::move(port));
}

} // namespace orvel
