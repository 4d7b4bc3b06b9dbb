#pragma once
// The accelerometer real-time graph tab. Only its frame is here so far: it
// says so and leaves received bytes in the queue.
#include "apps/graph/app_graph.hpp"

class App_Graph::SCR_YUL_FIFO : public ZVNTAB::TabScreen<App_Graph> {
public:
    static constexpr int SCR_ID = 1;

    explicit SCR_YUL_FIFO(App_Graph& app) : TabScreen(app) {}
    void setup() override;
    void leave() override { _app.screen_restore(); }
};
