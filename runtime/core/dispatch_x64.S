// rt_dispatch fast path: one subtraction, one rotate, one compare, one 32-bit load, one jump.
// rdi = Cpu*. The flat table record rt_dispatch_table is {slot, anchor, lo, slots}.
    .text
    .globl rt_dispatch
    .type rt_dispatch, @function
    .p2align 5
rt_dispatch:
    .cfi_startproc
    movq 312(%rdi), %rax            // Cpu.thread
    testq %rax, %rax
    jnz 2f
1:
    movq 264(%rdi), %rax            // Cpu.pc
    subq rt_dispatch_table+16(%rip), %rax
    rorq $2, %rax
    cmpq rt_dispatch_table+24(%rip), %rax
    jae rt_dispatch_slow
    movq rt_dispatch_table(%rip), %rcx
    movl (%rcx,%rax,4), %eax
    testl %eax, %eax
    jz rt_dispatch_slow
    addq rt_dispatch_table+8(%rip), %rax
    jmp *%rax
2:
    cmpl $0, (%rax)                 // RtThread.preempt
    je 1b
    jmp rt_dispatch_preempt
    .cfi_endproc
    .size rt_dispatch, .-rt_dispatch
    .section .note.GNU-stack,"",@progbits
