"314 buy then sell"
B,01/05/2016
S,01/07/2016
