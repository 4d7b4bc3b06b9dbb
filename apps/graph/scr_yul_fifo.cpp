#include "apps/graph/scr_yul_fifo.hpp"

void App_Graph::hndr_SCR_YUL_FIFO(unsigned ev, unsigned) { run_tab<SCR_YUL_FIFO>(ev); }

void App_Graph::SCR_YUL_FIFO::setup() {
    static const ZVN::ML_STR_LITERAL NOT_YET = {{L"加速度ﾘｱﾙﾀｲﾑｸﾞﾗﾌはこの版にはありません。",
                                                 L"The accelerometer graph is not in this version."}};
    _app._trm_main.clear_screen();
    _app._trm_log.clear_screen();
    _app.set_title_bar(1);
    _app.set_nav_bar();
    _app._trm_main << NOT_YET.get();
}
