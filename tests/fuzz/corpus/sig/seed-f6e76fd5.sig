"314 sell on day 6"
S,01/12/2016
