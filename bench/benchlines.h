#pragma once

// The eight lines that the large benchmark documents repeat: send and
// receive lines with and without comments, a comment line and a blank one.
// bench/check_bench.py reads them from here, so its figures compare.
inline const char *const BenchLines[8] = {
    "3->t1,ax:5,7-9 # to the ring",
    "4<-t1:3@Play[10,20]",
    "# a comment between the routes of the east wing",
    "12->gx,gy,gz,rx,ry,rz:20-40,41,200",
    "200<-rz:12@VolRuido[0,127] # fade",
    "",
    "7<-ay:9@Stop # hold",
    "9->t7:2",
};
